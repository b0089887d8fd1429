// The band pass. Every pixel must be what DrawVisiblePolygons
// (render/frame.cpp) writes through FillPolygonTextured
// (render/raster_textured.cpp), FillPolygonFlat (render/raster_flat.cpp) or
// FillPolygonLit (render/raster_lit.cpp):
// tests/robustness/stress_test.cpp (FramePassesDrawWhatTheStagesDraw, and
// FramePassesDrawLongListsWhatTheStagesDraw with binned lists) compares
// whole frames with the stages, textured, flat and lit, on one thread and on
// several; the golden frames (tests/golden/) hold the results.
//
// How it differs: the window's rows are split into bands, which the threads
// take one at a time; a band draws every listed polygon that reaches its
// rows, in the sorted order, with the band fills (band_fills.h) and its
// thread's edge tables, so every pixel is what one thread would write. With
// binned lists (entry_sort.h) a band walks only the polygons that reach it.
#include "render/fast/bands.h"

#include <algorithm>
#include <atomic>

#include "render/fast/band_fills.h"
#include "render/fast/listing.h"
#include "render/fast/tables.h"
#include "render/fast/workers.h"
#include "render/render.h"

namespace {

BandTables bandTables[MAX_FRAME_THREADS];  // each thread's
std::atomic<int> nextBand{0};

// Draws every listed polygon that reaches band b's rows, in the sorted
// order, with thread's edge tables.
void DrawBand(int b, int thread) {
  const int first = plan.bandFirst[b], last = plan.bandLast[b];
  if (first > last) return;
  const uint64_t* list = plan.binned ? tables.binned + plan.bandStart[b] : tables.entries;
  const int n = plan.binned ? plan.bandListed[b] : plan.listed;
  const DrawRecord* records = tables.records;
  const bool flat = plan.flat, lit = plan.lit;
  auto inBand = [first, last](uint64_t e) { return EntryRowEnd(e) > first && EntryRowFirst(e) <= last; };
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
    if (lit) {
      const uint32_t packed = tables.lights[EntryRecord(e)];
      const uint8_t light[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                                static_cast<uint8_t>(packed >> 16)};
      if (!r.clipped) {
        FillTriangleBandLit(backBuffer, r.corners, light, r.texels, bandTables[thread], first, last);
        continue;
      }
    }
    if (!r.clipped) {
      if (flat) {
        FillTriangleBandFlat(backBuffer, r.corners, *r.texels, bandTables[thread], first, last);
      } else {
        FillTriangleBand(backBuffer, r.corners, r.texels, bandTables[thread], first, last);
      }
      continue;
    }
    BandCorner corners[CLIP_SLOTS];
    const Polygon* p = r.clipped;
    for (int j = 0; j < p->clipCount; ++j)
      corners[j] = {p->clip[j].sx, p->clip[j].sy, p->clip[j].u, p->clip[j].v};
    if (lit) {
      FillPolygonBandLit(backBuffer, corners, p->clipLight, p->clipCount, r.texels, bandTables[thread], first,
                         last);
    } else if (flat) {
      FillPolygonBandFlat(backBuffer, corners, p->clipCount, *r.texels, bandTables[thread], first, last);
    } else {
      FillPolygonBand(backBuffer, corners, p->clipCount, r.texels, bandTables[thread], first, last);
    }
  }
  DrawQueuedSpans(bandTables[thread]);
}

void DrawBandTask(int thread, int, void*) {
  for (int b; (b = nextBand.fetch_add(1, std::memory_order_relaxed)) < plan.bands;) DrawBand(b, thread);
}

}  // namespace

void SplitBands(int threads) {
  // A row costs one unit for each listed polygon that crosses it and
  // POLYGON_ROWS more for each that starts in it (its edge set-up).
  constexpr int POLYGON_ROWS = 4;
  if (threads == 1) {
    plan.bands = 1;
    plan.bandFirst[0] = clipMinY;
    plan.bandLast[0] = clipMaxY;
    return;
  }
  const int bands = threads * BANDS_PER_THREAD;
  plan.bands = bands;
  int starts[FRAME_HEIGHT + 1], crossing[FRAME_HEIGHT + 1];
  CountListedRows(threads, starts, crossing);
  int64_t weight[FRAME_HEIGHT] = {}, total = 0, open = 0;
  for (int y = clipMinY; y <= clipMaxY; ++y) {
    open += crossing[y];
    weight[y] = 1 + open + POLYGON_ROWS * starts[y];
    total += weight[y];
  }
  int y = clipMinY;
  int64_t done = 0;
  for (int b = 0; b < bands; ++b) {
    plan.bandFirst[b] = y;
    const int64_t goal = total * (b + 1) / bands;
    while (y <= clipMaxY && (b == bands - 1 || done + weight[y] <= goal || y == plan.bandFirst[b])) {
      done += weight[y++];
    }
    plan.bandLast[b] = y - 1;
  }
}

void DrawBands() {
  nextBand.store(0, std::memory_order_relaxed);
  RunFrameTask(DrawBandTask, nullptr, TaskEnd::FRAME);
}
