// The sort pass. Must give the order of SortPolygons (render/sort.cpp): far
// to near, equal keys in scene order. tests/robustness/stress_test.cpp
// (FramePassesDrawWhatTheStagesDraw) compares whole frames with the stages,
// with one thread and with several.
//
// A different algorithm on other records: it orders 64-bit entries
// (inverted key, record index, rows; tables.h) rather than pointers, so
// the record index makes every entry distinct and any correct ascending
// sort gives the stable order. Short lists take an insertion sort, lists
// whose keys span few depths one counting pass over that span, others two
// byte passes; on several threads, long lists are grouped by high byte
// per chunk and each group ordered by its low byte.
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

// The sort and the band split spread over the threads, for long lists, in
// two dynamically shared passes that give exactly the serial order. With
// several threads each polygon chunk counts its entries per high byte of
// the sort key as it lists them. The first pass then moves every chunk's
// entries to its own slots in the scratch list, grouped by high byte: for
// one byte, the chunks' entries in chunk order, each chunk's in its order.
// The second pass orders each high-byte group by the low byte, stably. The
// rows each polygon can draw are counted per thread alongside; their sums
// do not depend on the order.
constexpr int PARALLEL_SORT_MIN = 2048;  // shorter lists are sorted on one thread

struct ParallelSort {
  bool sorted = false;  // this frame's list was sorted by every thread
  int groupStart[257];  // first slot of each high byte's group
  std::atomic<int> nextChunk{0}, nextGroup{0};
  int starts[MAX_FRAME_THREADS][FRAME_HEIGHT + 1], crossing[MAX_FRAME_THREADS][FRAME_HEIGHT + 1];
};
ParallelSort parallelSort;

constexpr int EntryByte(uint64_t e, int shift) { return static_cast<int>((e >> shift) & 0xFF); }

// Adds a listed polygon's rows to a row histogram: one more polygon starts
// in its first row inside the window and crosses every row up to its end.
inline void CountRows(uint64_t e, int* starts, int* crossing) {
  const int first = std::max(EntryRowFirst(e), static_cast<int>(clipMinY));
  const int end = std::min(EntryRowEnd(e), static_cast<int>(clipMaxY) + 1);
  if (first >= end) return;
  ++starts[first];
  ++crossing[first];
  --crossing[end];
}

void ScatterChunksTask(int thread, int, void*) {
  ParallelSort& ps = parallelSort;
  int* starts = ps.starts[thread];
  int* crossing = ps.crossing[thread];
  std::fill(starts, starts + FRAME_HEIGHT + 1, 0);
  std::fill(crossing, crossing + FRAME_HEIGHT + 1, 0);
  for (int c; (c = ps.nextChunk.fetch_add(1, std::memory_order_relaxed)) < plan.polygonChunks;) {
    int* slots = tables.chunkSlots + static_cast<size_t>(c) * 256;
    const uint64_t* e = tables.entries + tables.polygonChunks[c].base;
    for (int i = 0, listed = tables.chunkListed[c]; i < listed; ++i) {
      tables.scratch[slots[EntryByte(e[i], 56)]++] = e[i];
      CountRows(e[i], starts, crossing);
    }
  }
}

void SortGroupsTask(int, int, void*) {
  ParallelSort& ps = parallelSort;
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
  }
}

// Sorts the chunks' entries into the front of entries with every thread and
// leaves the row histograms of the list in parallelSort; returns the count.
int SortEntriesParallel(int n) {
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
  ps.nextChunk.store(0, std::memory_order_relaxed);
  ps.nextGroup.store(0, std::memory_order_relaxed);
  RunFrameTask(ScatterChunksTask, nullptr);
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

void CountChunkBytes(int c) {
  int* slots = tables.chunkSlots + static_cast<size_t>(c) * 256;
  std::fill(slots, slots + 256, 0);
  const uint64_t* e = tables.entries + tables.polygonChunks[c].base;
  for (int i = 0, listed = tables.chunkListed[c]; i < listed; ++i) ++slots[EntryByte(e[i], 56)];
}

int SortEntries() {
  uint64_t* list = tables.entries;
  int n = 0;
  for (int i = 0; i < plan.polygonChunks; ++i) n += tables.chunkListed[i];
  const int threads = FrameThreadCount();
  parallelSort.sorted = threads > 1 && n >= PARALLEL_SORT_MIN;
  if (parallelSort.sorted) return SortEntriesParallel(n);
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

void CountListRows(int threads, int starts[FRAME_HEIGHT + 1], int crossing[FRAME_HEIGHT + 1]) {
  std::fill(starts, starts + FRAME_HEIGHT + 1, 0);
  std::fill(crossing, crossing + FRAME_HEIGHT + 1, 0);
  if (!parallelSort.sorted) {
    for (int i = 0; i < plan.listed; ++i) CountRows(tables.entries[i], starts, crossing);
    return;
  }
  for (int t = 0; t < threads; ++t) {
    for (int y = 0; y <= FRAME_HEIGHT; ++y) {
      starts[y] += parallelSort.starts[t][y];
      crossing[y] += parallelSort.crossing[t][y];
    }
  }
}
