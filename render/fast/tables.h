// The tables the fast passes hand each other: the world split into chunks,
// one draw record and one sort entry per listed polygon. Sized once per
// world by ReserveFramePasses, defined in tables.cpp. Internal to render/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "render/fast/band_fills.h"
#include "render/render.h"
#include "scene/scene.h"

constexpr int CHUNK_VERTICES = 4096;
constexpr int CHUNK_POLYGONS = 2048;

// What the drawing pass reads of a listed polygon: one cache line.
struct alignas(64) DrawRecord {
  BandCorner corners[3];   // a triangle's projected corners
  const uint8_t* texels;   // its texture; with flat shading its colour byte
  const Polygon* clipped;  // a four-corner polygon: draw its clip entries instead
};
static_assert(sizeof(DrawRecord) == 64);

// Sort entry: bits 48..63 hold the inverted depth key (InvertedDepthKey,
// stages.h), so ascending entries run from the largest key down; bits 16..47
// the record index, which grows in scene order, so equal keys keep that
// order; bits 8..15 and 0..7 the first row and the row past the last that
// the polygon can draw (0..200).
constexpr uint64_t MakeEntry(int invertedKey, uint32_t record, int rowFirst, int rowEnd) {
  return (static_cast<uint64_t>(invertedKey) << 48) | (static_cast<uint64_t>(record) << 16) |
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

struct PolygonChunk {
  Polygon* polygons;  // the chunk's first polygon
  int count;
  uint32_t base;         // its first slot in records and entries
  const Object* object;  // the object the polygons belong to
};

// Paired chunks: in worlds whose triangles use vertices near their own
// position in the object (most meshes written cube by cube or strip by
// strip), vertex chunk i holds the vertices polygon chunk i reads first, so
// one thread transforms them and, while they are in its cache, lists the
// polygons. Polygon chunk i reads only vertices of chunks firstChunk..i of
// its object; the thread that finishes the last of those lists it (pending
// counts them down). Every object's vertices are split into its polygon
// chunks' vertex chunks, in order.
constexpr int PAIRED_CHUNKS_BACK = 3;  // furthest vertex chunk back a polygon chunk may read
struct PairedChunk {
  Object* object;
  int vertexFirst, vertexEnd;  // vertex chunk i
  int firstChunk;              // the first vertex chunk polygon chunk i reads
  int lastReader;              // the last polygon chunk that reads vertex chunk i
};

struct FrameTables {
  size_t polygonCapacity = 0;
  int vertexChunkCapacity = 0, polygonChunkCapacity = 0;
  DrawRecord* records = nullptr;
  // Lit frames: each record's corner lights, corner k in bits 8k..8k+7
  // (a four-corner polygon's are its clipLight).
  uint32_t* lights = nullptr;
  uint64_t* entries = nullptr;  // per chunk from its base, then the sorted list from 0
  uint64_t* scratch = nullptr;
  uint64_t* binned = nullptr;  // the bands' own lists, one after the other
  size_t binnedCapacity = 0;
  VertexChunk* vertexChunks = nullptr;
  PolygonChunk* polygonChunks = nullptr;
  int* chunkListed = nullptr;        // listed polygons of each polygon chunk
  int* chunkSlots = nullptr;         // 256 per polygon chunk, for the sort on several threads
  SharedVertices* shared = nullptr;  // one per vertex chunk
  int* uniqueVertices = nullptr;
  Repeat* repeats = nullptr;
  // Paired chunks, one per polygon chunk, when the world allows them
  // (pairedChunks > 0); pending counts, per polygon chunk, the vertex chunks
  // still to transform (between frames: all of them).
  int pairedChunks = 0;
  PairedChunk* paired = nullptr;
  std::atomic<int>* pending = nullptr;
};
extern FrameTables tables;

// Row bands of the band pass: several a thread, so that a thread that
// starts late or is held up leaves its share to the others.
constexpr int BANDS_PER_THREAD = 2;
constexpr int MAX_BANDS = MAX_FRAME_THREADS * BANDS_PER_THREAD;

// The frame being built: its chunks (the first so many of the tables') and
// what each pass leaves for the next.
struct FramePlan {
  uint32_t frame = 0;  // counts frames: marks the per-thread tables a frame's tasks filled
  int vertexChunks = 0, polygonChunks = 0;
  bool flat = false;        // renderShading is FLAT
  bool lit = false;         // renderShading is LIT
  bool countBytes = false;  // chunks count their entries' high bytes and rows (several threads)
  bool paired = false;      // the chunks are the paired ones
  int listed = 0;           // sort entries at the front of tables.entries
  // Band b draws rows bandFirst[b]..bandLast[b] (empty when first > last),
  // bands in row order covering the clip window's rows.
  int bands = 1;
  int bandFirst[MAX_BANDS], bandLast[MAX_BANDS];
  // binned: band b's sorted entries are bandListed[b] of tables.binned from
  // bandStart[b], only those of polygons that reach its rows; otherwise every
  // band walks the whole sorted list.
  bool binned = false;
  size_t bandStart[MAX_BANDS];
  int bandListed[MAX_BANDS];
};
extern FramePlan plan;
