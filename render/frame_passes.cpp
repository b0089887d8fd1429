#include "render/frame_passes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <numeric>
#include <tuple>
#include <vector>

#include "config/switches.h"

#if VIEWER_AVX2
#include <immintrin.h>
#endif

#include "render/raster_band.h"
#include "render/stages.h"
#include "render/workers.h"
#include "scene/hierarchy.h"

namespace {

constexpr int CHUNK_VERTICES = 4096;
constexpr int CHUNK_POLYGONS = 2048;
constexpr int INSERTION_SORT_LIMIT = 48;
constexpr int SINGLE_PASS_SPAN = 4096;  // key spans the sort orders in one pass

// What the drawing pass reads of a listed polygon: one cache line.
struct alignas(64) DrawRecord {
  BandCorner corners[3];   // a triangle's projected corners
  const uint8_t* texels;   // its texture; with flat shading its colour byte
  const Polygon* clipped;  // a four-corner polygon: draw its clip entries instead
};
static_assert(sizeof(DrawRecord) == 64);

// Sort entry: bits 48..63 hold 0xFFFF - key, so ascending entries run from
// the largest key down; bits 16..47 the record index, which grows in scene
// order, so equal keys keep that order; bits 8..15 and 0..7 the first row
// and the row past the last that the polygon can draw (0..200).
constexpr uint64_t MakeEntry(int key, uint32_t record, int rowFirst, int rowEnd) {
  return (static_cast<uint64_t>(0xFFFF - key) << 48) | (static_cast<uint64_t>(record) << 16) |
         (static_cast<uint64_t>(rowFirst) << 8) | static_cast<uint64_t>(rowEnd);
}
constexpr uint32_t EntryRecord(uint64_t e) { return static_cast<uint32_t>(e >> 16); }
constexpr int EntryRowFirst(uint64_t e) { return static_cast<int>((e >> 8) & 0xFF); }
constexpr int EntryRowEnd(uint64_t e) { return static_cast<int>(e & 0xFF); }

struct VertexChunk {
  Object* object;
  int first, end;
};
// Vertices of a chunk that share their model position with an earlier one
// of the same chunk (corners repeated for their own texels, as on a cube's
// faces) are transformed and projected once per position: the chunk's
// unique vertices in blocks, then each repeat copies its first's results.
// Built with the tables for the chunk as it was then; a chunk that no
// longer matches, or a repeat that no longer has its first's position, is
// computed the plain way, so results never depend on these lists.
struct SharedVertices {
  const Object* object;  // the chunk these lists were made for
  int first, end;
  int uniqueFirst, uniqueCount;  // in tables.uniqueVertices
  int repeatFirst, repeatCount;  // in tables.repeats
};
struct Repeat {
  int vertex, source;  // source < vertex, the first with its position
};
// Only chunks where at least this share of vertices repeat take the path.
constexpr int REPEAT_SHARE_PERCENT = 25;

struct PolygonChunk {
  Polygon* polygons;  // the chunk's first polygon
  int count;
  uint32_t base;  // its first slot in records and entries
};

struct Tables {
  size_t polygonCapacity = 0;
  int vertexChunkCapacity = 0, polygonChunkCapacity = 0;
  DrawRecord* records = nullptr;
  uint64_t* entries = nullptr;  // per chunk from its base, then the sorted list from 0
  uint64_t* scratch = nullptr;
  VertexChunk* vertexChunks = nullptr;
  PolygonChunk* polygonChunks = nullptr;
  int* chunkListed = nullptr;        // listed polygons of each polygon chunk
  SharedVertices* shared = nullptr;  // one per vertex chunk
  int* uniqueVertices = nullptr;
  Repeat* repeats = nullptr;
};
Tables tables;

// The frame being built, shared with the workers through the task hand-off.
struct FrameState {
  int vertexChunks = 0, polygonChunks = 0;
  std::atomic<int> nextVertexChunk{0}, nextPolygonChunk{0};
  int listed = 0;
  bool flat = false;            // renderShading is FLAT
  bool countBytes = false;      // chunks count their entries' high bytes (several threads)
  bool parallelSorted = false;  // the list was sorted by every thread
  int bandFirst[MAX_FRAME_THREADS], bandLast[MAX_FRAME_THREADS];  // rows of each thread's band
};
FrameState frame;

BandTables bandTables[MAX_FRAME_THREADS];

void CountChunkBytes(int c);

int ClampRow(int y) { return std::clamp(y, 0, FRAME_HEIGHT); }

// Culls, keys and records the polygons of one chunk; returns how many it listed.
int ListChunk(const PolygonChunk& chunk) {
  DrawRecord* records = tables.records + chunk.base;
  uint64_t* entries = tables.entries + chunk.base;
  int n = 0;
  Polygon* p = chunk.polygons;
  constexpr int AHEAD = 6;  // polygons fetched ahead: the pass streams them from memory
  for (int k = 0; k < chunk.count; ++k, ++p) {
    if (k + AHEAD < chunk.count) __builtin_prefetch(p + AHEAD);
    const Vertex* a = p->v[0];
    const Vertex* b = p->v[1];
    const Vertex* c = p->v[2];
    DrawRecord& r = records[n];
    int key, top, bottom;
    if (a->cz >= NEAR_Z && b->cz >= NEAR_Z && c->cz >= NEAR_Z) {
      // Wholly in front: the clip corners would be the three corners.
      const int64_t cross = static_cast<int64_t>(b->sx - a->sx) * (c->sy - a->sy) -
                            static_cast<int64_t>(b->sy - a->sy) * (c->sx - a->sx);
      if (cross >= 0) continue;
      const int da = a->cz >> 16, db = b->cz >> 16, dc = c->cz >> 16;
      key = (std::min({da, db, dc}) + std::max({da, db, dc})) >> 1;
      top = std::min({a->sy, b->sy, c->sy});
      bottom = std::max({a->sy, b->sy, c->sy});
      r.corners[0] = {a->sx, a->sy, p->uv[0].u, p->uv[0].v};
      r.corners[1] = {b->sx, b->sy, p->uv[1].u, p->uv[1].v};
      r.corners[2] = {c->sx, c->sy, p->uv[2].u, p->uv[2].v};
      r.clipped = nullptr;
    } else {
      ClipPolygonNear(p);
      if (p->clipCount < 3) continue;
      ProjectClipCorners(p);
      const ClipVertex* q = p->clip;
      const int64_t cross = static_cast<int64_t>(q[1].sx - q[0].sx) * (q[2].sy - q[0].sy) -
                            static_cast<int64_t>(q[1].sy - q[0].sy) * (q[2].sx - q[0].sx);
      if (cross >= 0) continue;
      int lo = q[0].depth, hi = q[0].depth;
      top = bottom = q[0].sy;
      for (int j = 1; j < p->clipCount; ++j) {
        lo = std::min(lo, q[j].depth);
        hi = std::max(hi, q[j].depth);
        top = std::min(top, q[j].sy);
        bottom = std::max(bottom, q[j].sy);
      }
      key = (lo + hi) >> 1;
      p->depthKey = key;
      for (int j = 0; j < 3; ++j) r.corners[j] = {q[j].sx, q[j].sy, q[j].u, q[j].v};
      r.clipped = p->clipCount == 3 ? nullptr : p;
    }
    r.texels = frame.flat ? &p->color : p->texture;
    entries[n] = MakeEntry(key, chunk.base + static_cast<uint32_t>(n), ClampRow(top), ClampRow(bottom));
    ++n;
  }
  return n;
}

#if VIEWER_AVX2
// The 8x8 transpose of 32-bit values: row k of the result is column k of
// rows.
[[gnu::always_inline]] inline void Transpose8(__m256i rows[8]) {
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(rows[k], rows[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(rows[k], rows[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    rows[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    rows[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}
#endif

// The vertices vertex(0)..vertex(count - 1) of obj through the block
// transform, in blocks of plain arrays: the same results as
// TransformVertexRange and then ProjectVertexRange on each. With AVX2,
// groups of eight whole vertex records (eight 32-bit fields each) are
// transposed into the arrays and back; the model positions are written back
// unchanged.
template <typename VertexAt>
void TransformAndProjectList(Object* obj, int count, VertexAt vertex) {
  static_assert(sizeof(Vertex) == 8 * sizeof(int32_t), "a vertex record is eight 32-bit fields");
  constexpr int BLOCK = 256;
  alignas(32) Fixed x[BLOCK], y[BLOCK], z[BLOCK], cx[BLOCK], cy[BLOCK], cz[BLOCK];
  alignas(32) int sx[BLOCK], sy[BLOCK];
  Vertex* v = obj->vertices;
  for (int done = 0; done < count; done += BLOCK) {
    const int n = std::min(BLOCK, count - done);
    int k = 0;
#if VIEWER_AVX2
    for (; k + 8 <= n; k += 8) {
      __m256i rows[8];
      for (int j = 0; j < 8; ++j)
        rows[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&v[vertex(done + k + j)]));
      Transpose8(rows);
      _mm256_store_si256(reinterpret_cast<__m256i*>(x + k), rows[0]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(y + k), rows[1]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(z + k), rows[2]);
    }
#endif
    for (; k < n; ++k) {
      const Vertex& from = v[vertex(done + k)];
      x[k] = from.x;
      y[k] = from.y;
      z[k] = from.z;
    }
    TransformAndProjectPoints(obj->viewMatrix, x, y, z, n, cx, cy, cz, sx, sy);
    k = 0;
#if VIEWER_AVX2
    for (; k + 8 <= n; k += 8) {
      __m256i rows[8];
      const Fixed* fields[8] = {x, y, z, cx, cy, cz, sx, sy};
      for (int j = 0; j < 8; ++j)
        rows[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(fields[j] + k));
      Transpose8(rows);
      for (int j = 0; j < 8; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&v[vertex(done + k + j)]), rows[j]);
    }
#endif
    for (; k < n; ++k) {
      Vertex& to = v[vertex(done + k)];
      to.cx = cx[k];
      to.cy = cy[k];
      to.cz = cz[k];
      to.sx = sx[k];
      to.sy = sy[k];
    }
  }
}

void TransformAndProjectShared(Object* obj, const SharedVertices& shared) {
  const int* unique = tables.uniqueVertices + shared.uniqueFirst;
  TransformAndProjectList(obj, shared.uniqueCount, [unique](int i) { return unique[i]; });
  Vertex* v = obj->vertices;
  const Repeat* repeat = tables.repeats + shared.repeatFirst;
  for (int k = 0; k < shared.repeatCount; ++k) {
    Vertex& to = v[repeat[k].vertex];
    const Vertex& from = v[repeat[k].source];
    if (to.x == from.x && to.y == from.y && to.z == from.z) {
      to.cx = from.cx;
      to.cy = from.cy;
      to.cz = from.cz;
      to.sx = from.sx;
      to.sy = from.sy;
    } else {
      TransformVertexRange(obj, obj->viewMatrix, repeat[k].vertex, repeat[k].vertex + 1);
      ProjectVertexRange(obj, repeat[k].vertex, repeat[k].vertex + 1);
    }
  }
}

void VertexTask(int, int, void*) {
  for (int i; (i = frame.nextVertexChunk.fetch_add(1, std::memory_order_relaxed)) < frame.vertexChunks;) {
    const VertexChunk& c = tables.vertexChunks[i];
    const SharedVertices& shared = tables.shared[i];
    if (shared.object == c.object && shared.first == c.first && shared.end == c.end) {
      TransformAndProjectShared(c.object, shared);
      continue;
    }
    const int first = c.first;
    TransformAndProjectList(c.object, c.end - c.first, [first](int i) { return first + i; });
  }
}

void ListTask(int, int, void*) {
  for (int i; (i = frame.nextPolygonChunk.fetch_add(1, std::memory_order_relaxed)) < frame.polygonChunks;) {
    tables.chunkListed[i] = ListChunk(tables.polygonChunks[i]);
    if (frame.countBytes) CountChunkBytes(i);
  }
}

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
  int* chunkSlots = nullptr;  // 256 per polygon chunk: its entries per high byte, then its next slot
  int groupStart[257];        // first slot of each high byte's group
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

// The high-byte counts of chunk c's entries, just listed.
void CountChunkBytes(int c) {
  int* slots = parallelSort.chunkSlots + static_cast<size_t>(c) * 256;
  std::fill(slots, slots + 256, 0);
  const uint64_t* e = tables.entries + tables.polygonChunks[c].base;
  for (int i = 0, listed = tables.chunkListed[c]; i < listed; ++i) ++slots[EntryByte(e[i], 56)];
}

void ScatterChunksTask(int thread, int, void*) {
  ParallelSort& ps = parallelSort;
  int* starts = ps.starts[thread];
  int* crossing = ps.crossing[thread];
  std::fill(starts, starts + FRAME_HEIGHT + 1, 0);
  std::fill(crossing, crossing + FRAME_HEIGHT + 1, 0);
  for (int c; (c = ps.nextChunk.fetch_add(1, std::memory_order_relaxed)) < frame.polygonChunks;) {
    int* slots = ps.chunkSlots + static_cast<size_t>(c) * 256;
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
  for (int c = 0; c < frame.polygonChunks; ++c) {
    const int* slots = ps.chunkSlots + static_cast<size_t>(c) * 256;
    for (int b = 0; b < 256; ++b) next[b] += slots[b];
  }
  int start = 0;
  for (int b = 0; b < 256; ++b) {
    ps.groupStart[b] = start;
    start += next[b];
    next[b] = ps.groupStart[b];
  }
  ps.groupStart[256] = start;
  for (int c = 0; c < frame.polygonChunks; ++c) {
    int* slots = ps.chunkSlots + static_cast<size_t>(c) * 256;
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

// Gathers the chunks' entries into one list at the front of entries and
// orders it ascending, which is far to near with equal keys in scene order.
int SortEntries() {
  uint64_t* list = tables.entries;
  int n = 0;
  for (int i = 0; i < frame.polygonChunks; ++i) n += tables.chunkListed[i];
  const int threads = FrameThreadCount();
  frame.parallelSorted = threads > 1 && n >= PARALLEL_SORT_MIN;
  if (frame.parallelSorted) return SortEntriesParallel(n);
  n = 0;
  for (int i = 0; i < frame.polygonChunks; ++i) {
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

// Splits the window's rows into one band per thread of about equal work:
// a row costs one unit for each listed polygon that crosses it and
// POLYGON_ROWS more for each that starts in it (its edge set-up). Only the
// split depends on this estimate, never a pixel.
void SplitBands(int threads) {
  constexpr int POLYGON_ROWS = 4;
  if (threads == 1) {
    frame.bandFirst[0] = clipMinY;
    frame.bandLast[0] = clipMaxY;
    return;
  }
  int starts[FRAME_HEIGHT + 1] = {}, crossing[FRAME_HEIGHT + 1] = {};
  if (frame.parallelSorted) {
    for (int t = 0; t < threads; ++t) {
      for (int y = 0; y <= FRAME_HEIGHT; ++y) {
        starts[y] += parallelSort.starts[t][y];
        crossing[y] += parallelSort.crossing[t][y];
      }
    }
  } else {
    for (int i = 0; i < frame.listed; ++i) CountRows(tables.entries[i], starts, crossing);
  }
  int64_t weight[FRAME_HEIGHT] = {}, total = 0, open = 0;
  for (int y = clipMinY; y <= clipMaxY; ++y) {
    open += crossing[y];
    weight[y] = 1 + open + POLYGON_ROWS * starts[y];
    total += weight[y];
  }
  int y = clipMinY;
  int64_t done = 0;
  for (int t = 0; t < threads; ++t) {
    frame.bandFirst[t] = y;
    const int64_t goal = total * (t + 1) / threads;
    while (y <= clipMaxY && (t == threads - 1 || done + weight[y] <= goal || y == frame.bandFirst[t])) {
      done += weight[y++];
    }
    frame.bandLast[t] = y - 1;
  }
}

void DrawBandTask(int thread, int, void*) {
  const int bandFirst = frame.bandFirst[thread], bandLast = frame.bandLast[thread];
  if (bandFirst > bandLast) return;
  const uint64_t* list = tables.entries;
  const DrawRecord* records = tables.records;
  const int n = frame.listed;
  const bool flat = frame.flat;
  auto inBand = [bandFirst, bandLast](uint64_t e) {
    return EntryRowEnd(e) > bandFirst && EntryRowFirst(e) <= bandLast;
  };
  // A second cursor runs AHEAD polygons of this band in front of the one
  // drawn and fetches their records, which another thread may have written.
  constexpr int AHEAD = 8;
  int ahead = 0;
  auto fetchNext = [&] {
    while (ahead < n && !inBand(list[ahead])) ++ahead;
    if (ahead < n) __builtin_prefetch(&records[EntryRecord(list[ahead++])]);
  };
  for (int k = 0; k < AHEAD; ++k) fetchNext();
  for (int i = 0; i < n; ++i) {
    const uint64_t e = list[i];
    if (!inBand(e)) continue;
    fetchNext();
    const DrawRecord& r = records[EntryRecord(e)];
    if (!r.clipped) {
      if (flat) {
        FillTriangleBandFlat(backBuffer, r.corners, *r.texels, bandTables[thread], bandFirst, bandLast);
      } else {
        FillTriangleBand(backBuffer, r.corners, r.texels, bandTables[thread], bandFirst, bandLast);
      }
      continue;
    }
    BandCorner corners[CLIP_SLOTS];
    const Polygon* p = r.clipped;
    for (int j = 0; j < p->clipCount; ++j)
      corners[j] = {p->clip[j].sx, p->clip[j].sy, p->clip[j].u, p->clip[j].v};
    if (flat) {
      FillPolygonBandFlat(backBuffer, corners, p->clipCount, *r.texels, bandTables[thread], bandFirst,
                          bandLast);
    } else {
      FillPolygonBand(backBuffer, corners, p->clipCount, r.texels, bandTables[thread], bandFirst, bandLast);
    }
  }
  DrawQueuedSpans(bandTables[thread]);
}

// Splits the world into chunks; false when it no longer fits the tables.
bool BuildChunks() {
  int vertexChunks = 0, polygonChunks = 0;
  size_t polygons = 0;
  for (int i = 0; i < objectCount; ++i) {
    Object& obj = objects[i];
    for (int first = 0; first < obj.vertexCount; first += CHUNK_VERTICES) {
      if (vertexChunks == tables.vertexChunkCapacity) return false;
      tables.vertexChunks[vertexChunks++] = {&obj, first, std::min(first + CHUNK_VERTICES, obj.vertexCount)};
    }
    for (int first = 0; first < obj.polygonCount; first += CHUNK_POLYGONS) {
      const int count = std::min(CHUNK_POLYGONS, obj.polygonCount - first);
      if (polygonChunks == tables.polygonChunkCapacity || polygons + count > tables.polygonCapacity)
        return false;
      tables.polygonChunks[polygonChunks++] = {obj.polygons + first, count, static_cast<uint32_t>(polygons)};
      polygons += static_cast<size_t>(count);
    }
  }
  frame.vertexChunks = vertexChunks;
  frame.polygonChunks = polygonChunks;
  return true;
}

// The shared-vertex lists of every chunk that repeats enough positions.
void FindSharedVertices() {
  int chunk = 0, uniqueUsed = 0, repeatUsed = 0;
  std::vector<int> order;
  for (int i = 0; i < objectCount; ++i) {
    Object& obj = objects[i];
    const Vertex* v = obj.vertices;
    for (int first = 0; first < obj.vertexCount; first += CHUNK_VERTICES, ++chunk) {
      const int end = std::min(first + CHUNK_VERTICES, obj.vertexCount);
      SharedVertices& shared = tables.shared[chunk];
      shared = {nullptr, 0, 0, 0, 0, 0, 0};
      order.resize(static_cast<size_t>(end - first));
      std::iota(order.begin(), order.end(), first);
      auto position = [v](int k) { return std::make_tuple(v[k].x, v[k].y, v[k].z, k); };
      auto samePosition = [v](int a, int b) {
        return v[a].x == v[b].x && v[a].y == v[b].y && v[a].z == v[b].z;
      };
      std::sort(order.begin(), order.end(), [&](int a, int b) { return position(a) < position(b); });
      int repeats = 0;
      for (size_t k = 1; k < order.size(); ++k) repeats += samePosition(order[k], order[k - 1]);
      if (repeats * 100 < (end - first) * REPEAT_SHARE_PERCENT) continue;
      shared = {&obj, first, end, uniqueUsed, 0, repeatUsed, 0};
      // In each run of one position the lowest index comes first.
      for (size_t k = 0, source = 0; k < order.size(); ++k) {
        const int at = order[k];
        if (k > 0 && samePosition(at, order[source])) {
          tables.repeats[repeatUsed++] = {at, order[source]};
        } else {
          source = k;
          tables.uniqueVertices[uniqueUsed++] = at;
        }
      }
      shared.uniqueCount = uniqueUsed - shared.uniqueFirst;
      shared.repeatCount = repeatUsed - shared.repeatFirst;
      // Unique vertices in index order, so blocks read memory forwards.
      std::sort(tables.uniqueVertices + shared.uniqueFirst, tables.uniqueVertices + uniqueUsed);
    }
  }
}

}  // namespace

bool ReserveFramePasses() {
  size_t polygons = 0, vertices = 0;
  int vertexChunks = 0, polygonChunks = 0;
  for (int i = 0; i < objectCount; ++i) {
    polygons += static_cast<size_t>(objects[i].polygonCount);
    vertices += static_cast<size_t>(objects[i].vertexCount);
    vertexChunks += (objects[i].vertexCount + CHUNK_VERTICES - 1) / CHUNK_VERTICES;
    polygonChunks += (objects[i].polygonCount + CHUNK_POLYGONS - 1) / CHUNK_POLYGONS;
  }
  delete[] tables.records;
  delete[] tables.entries;
  delete[] tables.scratch;
  delete[] tables.vertexChunks;
  delete[] tables.polygonChunks;
  delete[] tables.chunkListed;
  delete[] tables.shared;
  delete[] tables.uniqueVertices;
  delete[] tables.repeats;
  delete[] parallelSort.chunkSlots;
  parallelSort.chunkSlots = nullptr;
  tables = Tables{};
  // Record indices live in 32 bits of a sort entry.
  if (static_cast<uint64_t>(polygons) >= (uint64_t{1} << 32)) return false;
  tables.records = new (std::nothrow) DrawRecord[polygons + 1];
  tables.entries = new (std::nothrow) uint64_t[polygons + 1];
  tables.scratch = new (std::nothrow) uint64_t[polygons + 1];
  tables.vertexChunks = new (std::nothrow) VertexChunk[static_cast<size_t>(vertexChunks) + 1];
  tables.polygonChunks = new (std::nothrow) PolygonChunk[static_cast<size_t>(polygonChunks) + 1];
  tables.chunkListed = new (std::nothrow) int[static_cast<size_t>(polygonChunks) + 1];
  parallelSort.chunkSlots = new (std::nothrow) int[(static_cast<size_t>(polygonChunks) + 1) * 256];
  tables.shared = new (std::nothrow) SharedVertices[static_cast<size_t>(vertexChunks) + 1];
  tables.uniqueVertices = new (std::nothrow) int[vertices + 1];
  tables.repeats = new (std::nothrow) Repeat[vertices + 1];
  if (!tables.records || !tables.entries || !tables.scratch || !tables.vertexChunks ||
      !tables.polygonChunks || !tables.chunkListed || !parallelSort.chunkSlots || !tables.shared ||
      !tables.uniqueVertices || !tables.repeats) {
    return false;
  }
  try {
    FindSharedVertices();
  } catch (const std::bad_alloc&) {
    return false;
  }
  tables.polygonCapacity = polygons;
  tables.vertexChunkCapacity = vertexChunks;
  tables.polygonChunkCapacity = polygonChunks;
  return true;
}

int RunFramePasses() {
  if (!BuildChunks()) return -1;
  frame.flat = renderShading == RenderShading::FLAT;
  frame.countBytes = FrameThreadCount() > 1;
  frame.nextVertexChunk.store(0, std::memory_order_relaxed);
  frame.nextPolygonChunk.store(0, std::memory_order_relaxed);
  RunFrameTask(VertexTask, nullptr);
  RunFrameTask(ListTask, nullptr);
  frame.listed = SortEntries();
  SplitBands(FrameThreadCount());
  RunFrameTask(DrawBandTask, nullptr);
  return frame.listed;
}
