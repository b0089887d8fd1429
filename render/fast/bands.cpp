// The band pass. Every pixel must be what DrawVisiblePolygons
// (render/frame.cpp) writes through FillPolygonTextured
// (render/raster_textured.cpp) or FillPolygonFlat (render/raster_flat.cpp):
// tests/robustness/stress_test.cpp (FramePassesDrawWhatTheStagesDraw)
// compares whole frames with the stages, textured and flat, on one thread
// and on several; the golden frames (tests/golden/) hold the results.
//
// How it differs: each thread draws every listed polygon that reaches its
// band of rows, in the sorted order, with the band fills (band_fills.h)
// and its own edge tables, so every pixel is what one thread would write.
#include "render/fast/bands.h"

#include <algorithm>

#include "render/fast/band_fills.h"
#include "render/fast/entry_sort.h"
#include "render/fast/tables.h"
#include "render/fast/workers.h"
#include "render/render.h"

namespace {

int bandFirst[MAX_FRAME_THREADS], bandLast[MAX_FRAME_THREADS];  // rows of each thread's band
BandTables bandTables[MAX_FRAME_THREADS];

// Splits the window's rows into one band per thread of about equal work:
// a row costs one unit for each listed polygon that crosses it and
// POLYGON_ROWS more for each that starts in it (its edge set-up). Only the
// split depends on this estimate, never a pixel.
void SplitBands(int threads) {
  constexpr int POLYGON_ROWS = 4;
  if (threads == 1) {
    bandFirst[0] = clipMinY;
    bandLast[0] = clipMaxY;
    return;
  }
  int starts[FRAME_HEIGHT + 1], crossing[FRAME_HEIGHT + 1];
  CountListRows(threads, starts, crossing);
  int64_t weight[FRAME_HEIGHT] = {}, total = 0, open = 0;
  for (int y = clipMinY; y <= clipMaxY; ++y) {
    open += crossing[y];
    weight[y] = 1 + open + POLYGON_ROWS * starts[y];
    total += weight[y];
  }
  int y = clipMinY;
  int64_t done = 0;
  for (int t = 0; t < threads; ++t) {
    bandFirst[t] = y;
    const int64_t goal = total * (t + 1) / threads;
    while (y <= clipMaxY && (t == threads - 1 || done + weight[y] <= goal || y == bandFirst[t])) {
      done += weight[y++];
    }
    bandLast[t] = y - 1;
  }
}

void DrawBandTask(int thread, int, void*) {
  const int first = bandFirst[thread], last = bandLast[thread];
  if (first > last) return;
  const uint64_t* list = tables.entries;
  const DrawRecord* records = tables.records;
  const int n = plan.listed;
  const bool flat = plan.flat;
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
    if (flat) {
      FillPolygonBandFlat(backBuffer, corners, p->clipCount, *r.texels, bandTables[thread], first, last);
    } else {
      FillPolygonBand(backBuffer, corners, p->clipCount, r.texels, bandTables[thread], first, last);
    }
  }
  DrawQueuedSpans(bandTables[thread]);
}

}  // namespace

void DrawBands(int threads) {
  SplitBands(threads);
  RunFrameTask(DrawBandTask, nullptr);
}
