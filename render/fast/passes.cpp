// The fast frame's driver: the tables sized once per world, then each
// frame the passes in order. Must draw what RenderFrameStages
// (render/frame.cpp) draws and list as many polygons:
// tests/robustness/stress_test.cpp (FramePassesDrawWhatTheStagesDraw)
// compares the two on random worlds, the golden frames (tests/golden/) and
// the end-to-end tests hold RenderFrame's results. Where the world allows
// paired chunks (tables.h) the vertex and listing passes run as one task,
// each polygon chunk listed as soon as the vertices it reads are done;
// FramePassesDrawLongListsWhatTheStagesDraw draws such worlds, one with a
// corner moved outside its chunks after the tables were made.
#include "render/fast/passes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include "render/fast/bands.h"
#include "render/fast/entry_sort.h"
#include "render/fast/listing.h"
#include "render/fast/tables.h"
#include "render/fast/vertices.h"
#include "render/fast/workers.h"
#include "render/render.h"
#include "render/stages.h"

namespace {

// Splits the world into chunks of fixed sizes; false when it no longer
// fits the tables.
bool BuildPlainChunks() {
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
      tables.polygonChunks[polygonChunks++] = {obj.polygons + first, count, static_cast<uint32_t>(polygons),
                                               &obj};
      polygons += static_cast<size_t>(count);
    }
  }
  plan.vertexChunks = vertexChunks;
  plan.polygonChunks = polygonChunks;
  plan.paired = false;
  return true;
}

// The paired chunks made for the world, when it still has their shape.
bool BuildPairedChunks() {
  int chunk = 0;
  size_t polygons = 0;
  for (int i = 0; i < objectCount; ++i) {
    Object& obj = objects[i];
    if (obj.polygonCount == 0 && obj.vertexCount > 0) return false;
    for (int first = 0; first < obj.polygonCount; first += CHUNK_POLYGONS, ++chunk) {
      const int count = std::min(CHUNK_POLYGONS, obj.polygonCount - first);
      if (chunk == tables.pairedChunks || polygons + count > tables.polygonCapacity) return false;
      const PairedChunk& pc = tables.paired[chunk];
      if (pc.object != &obj || (first + count == obj.polygonCount && pc.vertexEnd != obj.vertexCount))
        return false;
      tables.polygonChunks[chunk] = {obj.polygons + first, count, static_cast<uint32_t>(polygons), &obj};
      tables.vertexChunks[chunk] = {&obj, pc.vertexFirst, pc.vertexEnd};
      polygons += static_cast<size_t>(count);
    }
  }
  if (chunk != tables.pairedChunks) return false;
  plan.vertexChunks = plan.polygonChunks = chunk;
  plan.paired = true;
  return true;
}

// Pairs the world's chunks (tables.h) when every polygon chunk reads
// vertices close enough to its own; pairedChunks stays 0 otherwise.
void PairChunks() {
  constexpr int MOST_VERTICES = 4 * CHUNK_VERTICES;  // in one paired vertex chunk
  tables.pairedChunks = 0;
  int chunk = 0;
  for (int i = 0; i < objectCount; ++i) {
    Object& obj = objects[i];
    if (obj.polygonCount == 0 && obj.vertexCount > 0) return;
    const auto base = reinterpret_cast<uintptr_t>(obj.vertices);
    int given = 0;  // the object's vertices in its chunks so far
    for (int first = 0; first < obj.polygonCount; first += CHUNK_POLYGONS, ++chunk) {
      const int end = std::min(first + CHUNK_POLYGONS, obj.polygonCount);
      int lo = obj.vertexCount, hi = -1;
      for (int k = first; k < end; ++k) {
        for (const Vertex* v : obj.polygons[k].v) {
          const uintptr_t offset = reinterpret_cast<uintptr_t>(v) - base;
          if (offset % sizeof(Vertex) != 0 ||
              offset / sizeof(Vertex) >= static_cast<uintptr_t>(obj.vertexCount))
            return;
          const int at = static_cast<int>(offset / sizeof(Vertex));
          lo = std::min(lo, at);
          hi = std::max(hi, at);
        }
      }
      PairedChunk& pc = tables.paired[chunk];
      pc.object = &obj;
      pc.vertexFirst = given;
      pc.vertexEnd = end == obj.polygonCount ? obj.vertexCount : std::max(given, hi + 1);
      if (pc.vertexEnd - pc.vertexFirst > MOST_VERTICES) return;
      given = pc.vertexEnd;
      // The object's first chunk starts at vertex 0.
      int from = chunk;
      while (tables.paired[from].vertexFirst > lo) --from;
      if (chunk - from > PAIRED_CHUNKS_BACK) return;
      pc.firstChunk = from;
      for (int j = from; j <= chunk; ++j) tables.paired[j].lastReader = chunk;
    }
  }
  for (int c = 0; c < chunk; ++c)
    tables.pending[c].store(c - tables.paired[c].firstChunk + 1, std::memory_order_relaxed);
  tables.pairedChunks = chunk;
}

std::atomic<int> nextPair{0};
std::atomic<bool> strayCorner{false};  // a polygon read a vertex outside its chunks: list again

// Vertex chunk i, then every polygon chunk whose vertices are all done.
void PairedTask(int thread, int, void*) {
  BeginListing(thread);
  for (int i; (i = nextPair.fetch_add(1, std::memory_order_relaxed)) < plan.polygonChunks;) {
    TransformVertexChunk(i);
    for (int c = i; c <= tables.paired[i].lastReader; ++c) {
      const PairedChunk& pc = tables.paired[c];
      if (pc.firstChunk > i) continue;
      // The last to count down sees every transform of the others.
      if (tables.pending[c].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
      tables.pending[c].store(c - pc.firstChunk + 1, std::memory_order_relaxed);
      const Vertex* v = pc.object->vertices;
      if (!ListPolygonChunk(thread, c, v + tables.paired[pc.firstChunk].vertexFirst, v + pc.vertexEnd))
        strayCorner.store(true, std::memory_order_relaxed);
    }
  }
}

}  // namespace

void ReleaseFramePasses() {
  delete[] tables.records;
  delete[] tables.lights;
  delete[] tables.entries;
  delete[] tables.scratch;
  delete[] tables.binned;
  delete[] tables.vertexChunks;
  delete[] tables.polygonChunks;
  delete[] tables.chunkListed;
  delete[] tables.shared;
  delete[] tables.uniqueVertices;
  delete[] tables.repeats;
  delete[] tables.chunkSlots;
  delete[] tables.paired;
  delete[] tables.pending;
  tables = FrameTables{};
}

bool ReserveFramePasses() {
  size_t polygons = 0, vertices = 0;
  int vertexChunks = 0, polygonChunks = 0;
  for (int i = 0; i < objectCount; ++i) {
    polygons += static_cast<size_t>(objects[i].polygonCount);
    vertices += static_cast<size_t>(objects[i].vertexCount);
    vertexChunks += (objects[i].vertexCount + CHUNK_VERTICES - 1) / CHUNK_VERTICES;
    polygonChunks += (objects[i].polygonCount + CHUNK_POLYGONS - 1) / CHUNK_POLYGONS;
  }
  ReleaseFramePasses();
  // Record indices live in 32 bits of a sort entry.
  if (static_cast<uint64_t>(polygons) >= (uint64_t{1} << 32)) return false;
  tables.records = new (std::nothrow) DrawRecord[polygons + 1];
  tables.lights = new (std::nothrow) uint32_t[polygons + 1];
  tables.entries = new (std::nothrow) uint64_t[polygons + 1];
  tables.scratch = new (std::nothrow) uint64_t[polygons + 1];
  // Most polygons reach one band, some two; beyond this the bands walk the
  // whole list.
  const size_t binned = polygons + polygons / 4 + 1024;
  tables.binned = new (std::nothrow) uint64_t[binned];
  vertexChunks = std::max(vertexChunks, polygonChunks);  // as many as polygon chunks when paired
  tables.vertexChunks = new (std::nothrow) VertexChunk[static_cast<size_t>(vertexChunks) + 1];
  tables.polygonChunks = new (std::nothrow) PolygonChunk[static_cast<size_t>(polygonChunks) + 1];
  tables.chunkListed = new (std::nothrow) int[static_cast<size_t>(polygonChunks) + 1];
  tables.chunkSlots = new (std::nothrow) int[(static_cast<size_t>(polygonChunks) + 1) * 256];
  tables.shared = new (std::nothrow) SharedVertices[static_cast<size_t>(vertexChunks) + 1];
  tables.uniqueVertices = new (std::nothrow) int[vertices + 1];
  tables.repeats = new (std::nothrow) Repeat[vertices + 1];
  tables.paired = new (std::nothrow) PairedChunk[static_cast<size_t>(polygonChunks) + 1];
  tables.pending = new (std::nothrow) std::atomic<int>[static_cast<size_t>(polygonChunks) + 1];
  if (!tables.records || !tables.lights || !tables.entries || !tables.scratch || !tables.binned ||
      !tables.vertexChunks || !tables.polygonChunks || !tables.chunkListed || !tables.chunkSlots ||
      !tables.shared || !tables.uniqueVertices || !tables.repeats || !tables.paired || !tables.pending) {
    return false;
  }
  tables.polygonCapacity = polygons;
  tables.binnedCapacity = binned;
  tables.vertexChunkCapacity = vertexChunks;
  tables.polygonChunkCapacity = polygonChunks;
  PairChunks();
  if (!BuildPairedChunks() && !BuildPlainChunks()) return false;
  try {
    FindSharedVertices();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int RunFramePasses() {
  if (!BuildPairedChunks() && !BuildPlainChunks()) return -1;
  ++plan.frame;
  plan.flat = renderShading == RenderShading::FLAT;
  plan.lit = renderShading == RenderShading::LIT;
  if (plan.lit) {
    for (int i = 0; i < objectCount; ++i) LightNormals(&objects[i]);
  }
  plan.countBytes = FrameThreadCount() > 1;
  if (plan.paired) {
    nextPair.store(0, std::memory_order_relaxed);
    strayCorner.store(false, std::memory_order_relaxed);
    RunFrameTask(PairedTask, nullptr);
    if (strayCorner.load(std::memory_order_relaxed)) {
      ForgetListedRows();
      RunListPass();
    }
  } else {
    RunVertexPass();
    RunListPass();
  }
  SplitBands(FrameThreadCount());
  plan.listed = SortEntries();
  DrawBands();
  return plan.listed;
}
