// Fills of one band of rows, for the band pass (bands.h): every pixel of a
// band is what FillPolygonTextured (or, flat, FillPolygonFlat) writes in
// those rows. Internal to render/.
#pragma once

#include <cstdint>

#include "video/framebuffer.h"

// One projected corner: screen column and row, texel column and row.
struct BandCorner {
  int32_t x, y, u, v;
};

// Spans of textured triangles set up but not yet drawn, in drawing order:
// span k copies count[k] texels from (u[k], v[k]) in steps (du[k], dv[k]),
// all 16.16, to target + offset[k], from texture. The set-up writes sixteen
// rows at a time, so the arrays have sixteen entries of room past the end.
constexpr int SPAN_QUEUE = 512;
struct SpanQueue {
  int32_t offset[SPAN_QUEUE + 16], count[SPAN_QUEUE + 16];
  int32_t u[SPAN_QUEUE + 16], v[SPAN_QUEUE + 16], du[SPAN_QUEUE + 16], dv[SPAN_QUEUE + 16];
  int queued;  // 0..SPAN_QUEUE - 16 between fills
  uint8_t* target;
  const uint8_t* texture;
};

// Edge tables and span queue of one band (rows 0..199 indexed by screen
// row), so that bands filled at the same time never share them. Zero to
// start with (an empty queue).
struct BandTables {
  int32_t leftX[FRAME_HEIGHT], leftU[FRAME_HEIGHT], leftV[FRAME_HEIGHT];
  int32_t rightX[FRAME_HEIGHT], rightU[FRAME_HEIGHT], rightV[FRAME_HEIGHT];
  int32_t leftL[FRAME_HEIGHT], rightL[FRAME_HEIGHT];  // the lit fills' light
  SpanQueue spans;
};

// Rows bandFirst..bandLast (inclusive, inside the clip window's rows) of
// the textured triangle, into target (a 320x200 frame). Its spans may wait
// in band's queue: every fill of the band keeps the drawing order, and
// DrawQueuedSpans(band) after the band's last fill draws what still waits.
void FillTriangleBand(uint8_t* target, const BandCorner corners[3], const uint8_t* texture, BandTables& band,
                      int bandFirst, int bandLast);

// Draws the spans waiting in band's queue and empties it.
void DrawQueuedSpans(BandTables& band);

// The same for a polygon of count corners (3 or 4), through band's tables.
void FillPolygonBand(uint8_t* target, const BandCorner* corners, int count, const uint8_t* texture,
                     BandTables& band, int bandFirst, int bandLast);

// The flat fills of the same rows in one colour: a row's span runs from its
// leftmost crossing up to its rightmost, cut to the window, as
// FillPolygonFlat draws it.
void FillTriangleBandFlat(uint8_t* target, const BandCorner corners[3], uint8_t colour, BandTables& band,
                          int bandFirst, int bandLast);
void FillPolygonBandFlat(uint8_t* target, const BandCorner* corners, int count, uint8_t colour,
                         BandTables& band, int bandFirst, int bandLast);

// The lit fills of the same rows, as FillPolygonLit draws them: the
// corners' lights (0..255, in the order of the corners) walked beside
// their texels, each texel drawn through the light table.
void FillTriangleBandLit(uint8_t* target, const BandCorner corners[3], const uint8_t light[3],
                         const uint8_t* texture, BandTables& band, int bandFirst, int bandLast);
void FillPolygonBandLit(uint8_t* target, const BandCorner* corners, const uint8_t* light, int count,
                        const uint8_t* texture, BandTables& band, int bandFirst, int bandLast);
