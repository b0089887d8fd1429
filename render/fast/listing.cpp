// The listing pass. Must list, key and outline each polygon as
// ClipPolygonNear (render/clip.cpp), ProjectObject (render/project.cpp),
// CullBackFaces (render/cull.cpp) and the keys of SortPolygons
// (render/sort.cpp) do, with the corner lights of LightScene
// (render/light.cpp) in lit frames: tests/robustness/stress_test.cpp
// (FramePassesDrawWhatTheStagesDraw) compares whole frames with the stages.
// The front-facing test and the depth key are the stages' own (stages.h).
//
// How it differs: a triangle wholly in front of the near plane is culled
// and keyed from its vertices' screen positions (the vertex pass), since
// its clip corners would be its three corners; only the others go through
// ClipPolygonNear, their clip corners projected by ProjectInFront
// (projection.h). Their clip entries and depth keys are written, the
// others' are not, and visiblePolygons is not filled.
#include "render/fast/listing.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "config/switches.h"

#if VIEWER_SSE2
#include <immintrin.h>
#endif

#include "render/fast/projection.h"
#include "render/fast/tables.h"
#include "render/fast/workers.h"
#include "render/stages.h"

namespace {

std::atomic<int> nextPolygonChunk{0};

// Rows of the polygons each thread listed, with several threads: starts[y]
// of them start in row y inside the clip window, and the running sum of
// crossing up to y is the number that cross row y. Only the threads that
// took part in the frame's listing (frame: plan.frame) count.
struct alignas(64) ListedRows {
  uint32_t frame;
  int starts[FRAME_HEIGHT + 1], crossing[FRAME_HEIGHT + 1];
};
ListedRows listedRows[MAX_FRAME_THREADS];

int ClampRow(int y) { return std::clamp(y, 0, FRAME_HEIGHT); }

// Worlds from this many polygons on write their records past the caches:
// the band pass reads them long after, and writing them there spares
// reading each line in first.
constexpr size_t STREAM_RECORDS_MIN = size_t{1} << 18;

inline void StreamRecord(DrawRecord* to, const DrawRecord& from) {
#if VIEWER_SSE2
  const auto* source = reinterpret_cast<const __m128i*>(&from);
  auto* target = reinterpret_cast<__m128i*>(to);
  for (int k = 0; k < 4; ++k) _mm_stream_si128(target + k, _mm_load_si128(source + k));
#else
  *to = from;
#endif
}

// The streamed records reach memory before the task ends.
inline void StreamDone() {
#if VIEWER_SSE2
  _mm_sfence();
#endif
}

// Screen position and depth of each clip corner of one polygon.
void ProjectClipCorners(Polygon* polygon) {
  for (int k = 0; k < polygon->clipCount; ++k) {
    ClipVertex& c = polygon->clip[k];
    ProjectInFront(c.x, c.y, c.z, &c.sx, &c.sy);
    c.depth = ClipDepth(c.z);
  }
}

// Culls, keys and records the polygons of one chunk; returns how many it
// listed. COUNT: also counts the entries' high bytes into slots (the sort's,
// entry_sort.h) and their rows into rows. BOUNDED: returns -1 at the first
// polygon with a corner outside the span bytes from bound, before reading
// it. STREAM: records go to memory past the caches.
template <bool COUNT, bool BOUNDED, bool STREAM>
int ListChunk(const PolygonChunk& chunk, int* slots, ListedRows* rows, uintptr_t bound, uintptr_t span) {
  DrawRecord* records = tables.records + chunk.base;
  uint64_t* entries = tables.entries + chunk.base;
  int n = 0;
  Polygon* p = chunk.polygons;
  // Polygons fetched ahead, both lines their head may straddle: the pass
  // streams them from memory.
  constexpr int AHEAD = 24;
  for (int k = 0; k < chunk.count; ++k, ++p) {
    if (k + AHEAD < chunk.count) {
      __builtin_prefetch(p + AHEAD);
      __builtin_prefetch(reinterpret_cast<const char*>(p + AHEAD) + offsetof(Polygon, texture));
    }
    const Vertex* a = p->v[0];
    const Vertex* b = p->v[1];
    const Vertex* c = p->v[2];
    if constexpr (BOUNDED) {
      if (reinterpret_cast<uintptr_t>(a) - bound >= span || reinterpret_cast<uintptr_t>(b) - bound >= span ||
          reinterpret_cast<uintptr_t>(c) - bound >= span) {
        if constexpr (STREAM) StreamDone();
        return -1;
      }
    }
    DrawRecord made;
    DrawRecord& r = STREAM ? made : records[n];
    int key, top, bottom;
    uint32_t light = 0;
    if (a->cz >= NEAR_Z && b->cz >= NEAR_Z && c->cz >= NEAR_Z) {
      // Wholly in front: the clip corners would be the three corners.
      if (!FrontFacing(a->sx, a->sy, b->sx, b->sy, c->sx, c->sy)) continue;
      const int da = ClipDepth(a->cz), db = ClipDepth(b->cz), dc = ClipDepth(c->cz);
      key = DepthKey(std::min({da, db, dc}), std::max({da, db, dc}));
      top = std::min({a->sy, b->sy, c->sy});
      bottom = std::max({a->sy, b->sy, c->sy});
      r.corners[0] = {a->sx, a->sy, p->uv[0].u, p->uv[0].v};
      r.corners[1] = {b->sx, b->sy, p->uv[1].u, p->uv[1].v};
      r.corners[2] = {c->sx, c->sy, p->uv[2].u, p->uv[2].v};
      r.clipped = nullptr;
      if (plan.lit) {
        const size_t at = static_cast<size_t>(p - chunk.object->polygons);
        light = CornerLight(*chunk.object, at, 0) | CornerLight(*chunk.object, at, 1) << 8 |
                CornerLight(*chunk.object, at, 2) << 16;
      }
    } else {
      if (plan.lit) {
        const size_t at = static_cast<size_t>(p - chunk.object->polygons);
        for (int k = 0; k < 3; ++k) p->light[k] = CornerLight(*chunk.object, at, k);
      }
      ClipPolygonNear(p);
      if (p->clipCount < 3) continue;
      ProjectClipCorners(p);
      const ClipVertex* q = p->clip;
      if (!FrontFacing(q[0].sx, q[0].sy, q[1].sx, q[1].sy, q[2].sx, q[2].sy)) continue;
      int lo = q[0].depth, hi = q[0].depth;
      top = bottom = q[0].sy;
      for (int j = 1; j < p->clipCount; ++j) {
        lo = std::min(lo, q[j].depth);
        hi = std::max(hi, q[j].depth);
        top = std::min(top, q[j].sy);
        bottom = std::max(bottom, q[j].sy);
      }
      key = DepthKey(lo, hi);
      p->depthKey = key;
      for (int j = 0; j < 3; ++j) r.corners[j] = {q[j].sx, q[j].sy, q[j].u, q[j].v};
      r.clipped = p->clipCount == 3 ? nullptr : p;
      light = p->clipLight[0] | p->clipLight[1] << 8 | p->clipLight[2] << 16;
    }
    r.texels = plan.flat ? &p->color : p->texture;
    if constexpr (STREAM) StreamRecord(&records[n], made);
    if (plan.lit) tables.lights[chunk.base + static_cast<uint32_t>(n)] = light;
    const uint64_t e = MakeEntry(InvertedDepthKey(key), chunk.base + static_cast<uint32_t>(n), ClampRow(top),
                                 ClampRow(bottom));
    entries[n++] = e;
    if constexpr (COUNT) {
      ++slots[e >> 56];
      const int first = std::max(top, static_cast<int>(clipMinY));
      const int end = std::min(bottom, static_cast<int>(clipMaxY) + 1);
      if (first < end) {
        ++rows->starts[first];
        ++rows->crossing[first];
        --rows->crossing[end];
      }
    }
  }
  if constexpr (STREAM) StreamDone();
  return n;
}

template <bool BOUNDED, bool STREAM>
int ListChunkAs(int thread, int i, uintptr_t bound, uintptr_t span) {
  if (!plan.countBytes)
    return ListChunk<false, BOUNDED, STREAM>(tables.polygonChunks[i], nullptr, nullptr, bound, span);
  int* slots = tables.chunkSlots + static_cast<size_t>(i) * 256;
  std::fill(slots, slots + 256, 0);
  return ListChunk<true, BOUNDED, STREAM>(tables.polygonChunks[i], slots, &listedRows[thread], bound, span);
}

template <bool BOUNDED>
int ListChunkOn(int thread, int i, uintptr_t bound = 0, uintptr_t span = 0) {
  if (tables.polygonCapacity >= STREAM_RECORDS_MIN) return ListChunkAs<BOUNDED, true>(thread, i, bound, span);
  return ListChunkAs<BOUNDED, false>(thread, i, bound, span);
}

void ListTask(int thread, int, void*) {
  BeginListing(thread);
  for (int i; (i = nextPolygonChunk.fetch_add(1, std::memory_order_relaxed)) < plan.polygonChunks;)
    tables.chunkListed[i] = ListChunkOn<false>(thread, i);
}

}  // namespace

void BeginListing(int thread) {
  if (!plan.countBytes) return;
  ListedRows& rows = listedRows[thread];
  rows.frame = plan.frame;
  std::fill(rows.starts, rows.starts + FRAME_HEIGHT + 1, 0);
  std::fill(rows.crossing, rows.crossing + FRAME_HEIGHT + 1, 0);
}

bool ListPolygonChunk(int thread, int i, const Vertex* first, const Vertex* end) {
  const auto lo = reinterpret_cast<uintptr_t>(first);
  const int listed = ListChunkOn<true>(thread, i, lo, reinterpret_cast<uintptr_t>(end) - lo);
  tables.chunkListed[i] = std::max(listed, 0);
  return listed >= 0;
}

void ForgetListedRows() {
  for (ListedRows& rows : listedRows) rows.frame = 0;
}

void RunListPass() {
  nextPolygonChunk.store(0, std::memory_order_relaxed);
  RunFrameTask(ListTask, nullptr);
}

void CountListedRows(int threads, int starts[FRAME_HEIGHT + 1], int crossing[FRAME_HEIGHT + 1]) {
  std::fill(starts, starts + FRAME_HEIGHT + 1, 0);
  std::fill(crossing, crossing + FRAME_HEIGHT + 1, 0);
  for (int t = 0; t < threads; ++t) {
    if (listedRows[t].frame != plan.frame) continue;
    for (int y = 0; y <= FRAME_HEIGHT; ++y) {
      starts[y] += listedRows[t].starts[y];
      crossing[y] += listedRows[t].crossing[y];
    }
  }
}
