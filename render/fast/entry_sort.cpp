// The sort pass. Must give the order of SortPolygons (render/sort.cpp): far
// to near, equal keys in scene order. tests/robustness/stress_test.cpp
// (FramePassesDrawWhatTheStagesDraw) compares whole frames with the stages,
// with one thread and with several, and FramePassesDrawLongListsWhatTheStagesDraw
// on lists long enough for every thread to sort and bin them.
//
// A different algorithm on other records: it orders 64-bit entries
// (inverted key, record index, rows; tables.h) rather than pointers, so
// the record index makes every entry distinct and any correct ascending
// sort gives the stable order. Short lists take an insertion sort, lists
// whose keys span few depths one counting pass over that span, others two
// byte passes; on several threads, long lists are grouped by high byte
// per chunk and each group ordered by its low byte, and binned by band.
#include "render/fast/entry_sort.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "render/fast/tables.h"
#include "render/fast/workers.h"
#include "render/render.h"

namespace {

constexpr int INSERTION_SORT_LIMIT = 48;
constexpr int SINGLE_PASS_SPAN = 4096;  // key spans the sort orders in one pass

// The sort spread over the threads, for long lists, in two dynamically
// shared passes that give exactly the serial order. With several threads
// each polygon chunk counts its entries per high byte of the sort key as it
// lists them. The first pass then moves every chunk's entries to its own
// slots in the scratch list, grouped by high byte: for one byte, the chunks'
// entries in chunk order, each chunk's in its order. The second pass orders
// each high-byte group by the low byte, stably.
//
// Binning: the first pass also counts, per thread, the entries of each
// group that reach each band's rows (plan's bands, split before the sort).
// From those counts every band gets its own list in tables.binned and every
// group its first slot in each band's list, after the earlier groups'; the
// second pass then appends each ordered group's entries to the lists of the
// bands they reach. Each band's list is thus the sorted list without the
// entries that cannot draw in its rows, in the same order. When the lists
// would outgrow tables.binned, bands walk the whole list instead.
constexpr int PARALLEL_SORT_MIN = 2048;  // shorter lists are sorted on one thread

struct ParallelSort {
  int groupStart[257];  // first slot of each high byte's group
  std::atomic<int> nextChunk{0}, nextGroup{0};
  bool bin = false;              // the second pass fills the bands' lists
  int bandOfRow[FRAME_HEIGHT];   // the band drawing each window row
  size_t slot[256 * MAX_BANDS];  // per group, its next slot in each band's list
  // Per thread, per group, per band: entries of the group reaching the
  // band; only threads that took part in the frame's first pass count
  // (reachingFrame: plan.frame).
  int reaching[MAX_FRAME_THREADS * 256 * MAX_BANDS];
  uint32_t reachingFrame[MAX_FRAME_THREADS];
};
ParallelSort parallelSort;

constexpr int EntryByte(uint64_t e, int shift) { return static_cast<int>((e >> shift) & 0xFF); }

// The bands a sort entry's polygon reaches: lo..hi, none when lo > hi. A
// polygon draws only in rows EntryRowFirst..EntryRowEnd - 1 of the window.
inline void EntryBands(uint64_t e, int& lo, int& hi) {
  const int first = std::max(EntryRowFirst(e), static_cast<int>(clipMinY));
  const int last = std::min(EntryRowEnd(e) - 1, static_cast<int>(clipMaxY));
  if (first > last) {
    lo = 1;
    hi = 0;
    return;
  }
  lo = parallelSort.bandOfRow[first];
  hi = parallelSort.bandOfRow[last];
}

void ScatterChunksTask(int thread, int, void*) {
  ParallelSort& ps = parallelSort;
  const int bands = plan.bands;
  int* reaching = ps.reaching + static_cast<size_t>(thread) * 256 * bands;
  std::fill(reaching, reaching + 256 * bands, 0);
  ps.reachingFrame[thread] = plan.frame;
  for (int c; (c = ps.nextChunk.fetch_add(1, std::memory_order_relaxed)) < plan.polygonChunks;) {
    int* slots = tables.chunkSlots + static_cast<size_t>(c) * 256;
    const uint64_t* e = tables.entries + tables.polygonChunks[c].base;
    for (int i = 0, listed = tables.chunkListed[c]; i < listed; ++i) {
      const int group = EntryByte(e[i], 56);
      tables.scratch[slots[group]++] = e[i];
      int lo, hi;
      EntryBands(e[i], lo, hi);
      for (int b = lo; b <= hi; ++b) ++reaching[group * bands + b];
    }
  }
}

void SortGroupsTask(int, int, void*) {
  ParallelSort& ps = parallelSort;
  const int bands = plan.bands;
  for (int g; (g = ps.nextGroup.fetch_add(1, std::memory_order_relaxed)) < 256;) {
    const int first = ps.groupStart[g], end = ps.groupStart[g + 1];
    if (first == end) continue;
    int slot[257] = {};
    for (int i = first; i < end; ++i) ++slot[EntryByte(tables.scratch[i], 48) + 1];
    slot[0] = first;
    for (int b = 0; b < 256; ++b) slot[b + 1] += slot[b];
    for (int i = first; i < end; ++i) {
      const uint64_t e = tables.scratch[i];
      tables.entries[slot[EntryByte(e, 48)]++] = e;
    }
    if (!ps.bin) continue;
    size_t* next = ps.slot + static_cast<size_t>(g) * bands;
    for (int i = first; i < end; ++i) {
      const uint64_t e = tables.entries[i];
      int lo, hi;
      EntryBands(e, lo, hi);
      for (int b = lo; b <= hi; ++b) tables.binned[next[b]++] = e;
    }
  }
}

// Each band's list and each group's first slot in it, from the first
// pass's counts; false when the lists do not fit tables.binned.
bool PlaceBandLists(int threads) {
  ParallelSort& ps = parallelSort;
  const int bands = plan.bands;
  size_t total[MAX_BANDS] = {};
  for (int g = 0; g < 256; ++g) {
    size_t* slot = ps.slot + static_cast<size_t>(g) * bands;
    for (int b = 0; b < bands; ++b) slot[b] = total[b];
    for (int t = 0; t < threads; ++t) {
      if (ps.reachingFrame[t] != plan.frame) continue;
      const int* reaching = ps.reaching + (static_cast<size_t>(t) * 256 + g) * bands;
      for (int b = 0; b < bands; ++b) total[b] += static_cast<size_t>(reaching[b]);
    }
  }
  size_t start = 0;
  for (int b = 0; b < bands; ++b) {
    plan.bandStart[b] = start;
    plan.bandListed[b] = static_cast<int>(total[b]);
    start += total[b];
  }
  if (start > tables.binnedCapacity) return false;
  for (int g = 0; g < 256; ++g) {
    size_t* slot = ps.slot + static_cast<size_t>(g) * bands;
    for (int b = 0; b < bands; ++b) slot[b] += plan.bandStart[b];
  }
  return true;
}

// Sorts the chunks' entries into the front of entries with every thread and
// bins them by band; returns the count.
int SortEntriesParallel(int n, int threads) {
  ParallelSort& ps = parallelSort;
  // Group sizes, then each chunk's first slot per byte after the earlier
  // chunks' entries of that byte; both walks go along the chunks' rows.
  int next[256] = {};
  for (int c = 0; c < plan.polygonChunks; ++c) {
    const int* slots = tables.chunkSlots + static_cast<size_t>(c) * 256;
    for (int b = 0; b < 256; ++b) next[b] += slots[b];
  }
  int start = 0;
  for (int b = 0; b < 256; ++b) {
    ps.groupStart[b] = start;
    start += next[b];
    next[b] = ps.groupStart[b];
  }
  ps.groupStart[256] = start;
  for (int c = 0; c < plan.polygonChunks; ++c) {
    int* slots = tables.chunkSlots + static_cast<size_t>(c) * 256;
    for (int b = 0; b < 256; ++b) {
      const int count = slots[b];
      slots[b] = next[b];
      next[b] += count;
    }
  }
  for (int b = 0; b < plan.bands; ++b) {
    for (int y = plan.bandFirst[b]; y <= plan.bandLast[b]; ++y) ps.bandOfRow[y] = b;
  }
  ps.nextChunk.store(0, std::memory_order_relaxed);
  ps.nextGroup.store(0, std::memory_order_relaxed);
  RunFrameTask(ScatterChunksTask, nullptr);
  ps.bin = PlaceBandLists(threads);
  plan.binned = ps.bin;
  RunFrameTask(SortGroupsTask, nullptr);
  return n;
}

// One stable counting pass over the byte at shift of n entries.
void RadixPass(const uint64_t* from, uint64_t* to, int n, int shift) {
  int count[257] = {};
  for (int i = 0; i < n; ++i) ++count[((from[i] >> shift) & 0xFF) + 1];
  for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
  for (int i = 0; i < n; ++i) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
}

}  // namespace

int SortEntries() {
  uint64_t* list = tables.entries;
  int n = 0;
  for (int i = 0; i < plan.polygonChunks; ++i) n += tables.chunkListed[i];
  const int threads = FrameThreadCount();
  plan.binned = false;
  if (threads > 1 && n >= PARALLEL_SORT_MIN) return SortEntriesParallel(n, threads);
  n = 0;
  for (int i = 0; i < plan.polygonChunks; ++i) {
    const int listed = tables.chunkListed[i];
    const uint32_t base = tables.polygonChunks[i].base;
    if (base != static_cast<uint32_t>(n) && listed > 0) {
      std::memmove(list + n, list + base, static_cast<size_t>(listed) * sizeof *list);
    }
    n += listed;
  }
  if (n <= INSERTION_SORT_LIMIT) {
    for (int i = 1; i < n; ++i) {
      const uint64_t e = list[i];
      int j = i;
      for (; j > 0 && list[j - 1] > e; --j) list[j] = list[j - 1];
      list[j] = e;
    }
    return n;
  }
  // The keys of one frame usually span a few hundred depths: then a single
  // stable counting pass over that span orders the list (into the scratch
  // list, which then takes the entries' place).
  uint64_t lowest = list[0] >> 48, highest = lowest;
  for (int i = 1; i < n; ++i) {
    lowest = std::min(lowest, list[i] >> 48);
    highest = std::max(highest, list[i] >> 48);
  }
  const int span = static_cast<int>(highest - lowest) + 1;
  if (span <= SINGLE_PASS_SPAN) {
    int slot[SINGLE_PASS_SPAN + 1];
    std::fill(slot, slot + span + 1, 0);
    for (int i = 0; i < n; ++i) ++slot[(list[i] >> 48) - lowest + 1];
    for (int k = 0; k < span; ++k) slot[k + 1] += slot[k];
    for (int i = 0; i < n; ++i) tables.scratch[slot[(list[i] >> 48) - lowest]++] = list[i];
    std::swap(tables.entries, tables.scratch);
    return n;
  }
  // Keys are depths of 256..32767: the two bytes of the inverted key.
  RadixPass(list, tables.scratch, n, 48);
  RadixPass(tables.scratch, list, n, 56);
  return n;
}
