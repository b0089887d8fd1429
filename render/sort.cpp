// Depth order: each visible polygon's key is the middle of its corners'
// depth range, and the list is ordered far to near, stable for equal keys.
#include "render/stages.h"

namespace {

constexpr int INSERTION_SORT_LIMIT = 32;

// Stable insertion sort by descending key, for short lists.
void InsertionSort(Polygon** list, int n) {
  for (int i = 1; i < n; ++i) {
    Polygon* p = list[i];
    int j = i;
    while (j > 0 && list[j - 1]->depthKey < p->depthKey) {
      list[j] = list[j - 1];
      --j;
    }
    list[j] = p;
  }
}

// Stable counting pass over one byte of the inverted key, so that ascending
// inverted order is descending key order.
void RadixPass(Polygon** from, Polygon** to, int n, int shift) {
  const auto byte = [shift](const Polygon* p) { return (InvertedDepthKey(p->depthKey) >> shift) & 0xFF; };
  int count[257] = {};
  for (int i = 0; i < n; ++i) ++count[byte(from[i]) + 1];
  for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
  for (int i = 0; i < n; ++i) to[count[byte(from[i])]++] = from[i];
}

}  // namespace

int CompareDepth(const void* a, const void* b) {
  const int ka = (*static_cast<Polygon* const*>(a))->depthKey;
  const int kb = (*static_cast<Polygon* const*>(b))->depthKey;
  return ka < kb ? 1 : (ka > kb ? -1 : 0);
}

void SortPolygons() {
  const int n = visibleCount;
  for (int i = 0; i < n; ++i) {
    Polygon* p = visiblePolygons[i];
    int lo = 65535, hi = -65536;
    for (int k = 0; k < p->clipCount; ++k) {
      const int d = p->clip[k].depth;
      if (d < lo) lo = d;
      if (d > hi) hi = d;
    }
    p->depthKey = DepthKey(lo, hi);
  }
  if (n <= INSERTION_SORT_LIMIT) {
    InsertionSort(visiblePolygons, n);
    return;
  }
  // Keys are depths of 256..32767: two byte passes order them completely.
  RadixPass(visiblePolygons, sortScratch, n, 0);
  RadixPass(sortScratch, visiblePolygons, n, 8);
}
