// The fast frame's driver: the tables sized once per world, then each
// frame the passes in order. Must draw what RenderFrameStages
// (render/frame.cpp) draws and list as many polygons:
// tests/robustness/stress_test.cpp (FramePassesDrawWhatTheStagesDraw)
// compares the two on random worlds, the golden frames (tests/golden/) and
// the end-to-end tests hold RenderFrame's results.
#include "render/fast/passes.h"

#include <algorithm>
#include <new>

#include "render/fast/bands.h"
#include "render/fast/entry_sort.h"
#include "render/fast/listing.h"
#include "render/fast/tables.h"
#include "render/fast/vertices.h"
#include "render/fast/workers.h"
#include "render/render.h"

namespace {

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
  plan.vertexChunks = vertexChunks;
  plan.polygonChunks = polygonChunks;
  return true;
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
  delete[] tables.binned;
  delete[] tables.vertexChunks;
  delete[] tables.polygonChunks;
  delete[] tables.chunkListed;
  delete[] tables.shared;
  delete[] tables.uniqueVertices;
  delete[] tables.repeats;
  delete[] tables.chunkSlots;
  tables = FrameTables{};
  // Record indices live in 32 bits of a sort entry.
  if (static_cast<uint64_t>(polygons) >= (uint64_t{1} << 32)) return false;
  tables.records = new (std::nothrow) DrawRecord[polygons + 1];
  tables.entries = new (std::nothrow) uint64_t[polygons + 1];
  tables.scratch = new (std::nothrow) uint64_t[polygons + 1];
  // Most polygons reach one band, some two; beyond this the bands walk the
  // whole list.
  const size_t binned = polygons + polygons / 4 + 1024;
  tables.binned = new (std::nothrow) uint64_t[binned];
  tables.vertexChunks = new (std::nothrow) VertexChunk[static_cast<size_t>(vertexChunks) + 1];
  tables.polygonChunks = new (std::nothrow) PolygonChunk[static_cast<size_t>(polygonChunks) + 1];
  tables.chunkListed = new (std::nothrow) int[static_cast<size_t>(polygonChunks) + 1];
  tables.chunkSlots = new (std::nothrow) int[(static_cast<size_t>(polygonChunks) + 1) * 256];
  tables.shared = new (std::nothrow) SharedVertices[static_cast<size_t>(vertexChunks) + 1];
  tables.uniqueVertices = new (std::nothrow) int[vertices + 1];
  tables.repeats = new (std::nothrow) Repeat[vertices + 1];
  if (!tables.records || !tables.entries || !tables.scratch || !tables.binned || !tables.vertexChunks ||
      !tables.polygonChunks || !tables.chunkListed || !tables.chunkSlots || !tables.shared ||
      !tables.uniqueVertices || !tables.repeats) {
    return false;
  }
  try {
    FindSharedVertices();
  } catch (const std::bad_alloc&) {
    return false;
  }
  tables.polygonCapacity = polygons;
  tables.binnedCapacity = binned;
  tables.vertexChunkCapacity = vertexChunks;
  tables.polygonChunkCapacity = polygonChunks;
  return true;
}

int RunFramePasses() {
  if (!BuildChunks()) return -1;
  ++plan.frame;
  plan.flat = renderShading == RenderShading::FLAT;
  plan.countBytes = FrameThreadCount() > 1;
  RunVertexPass();
  RunListPass();
  SplitBands(FrameThreadCount());
  plan.listed = SortEntries();
  DrawBands();
  return plan.listed;
}
