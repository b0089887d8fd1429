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

// Edge tables of one band (rows 0..199 indexed by screen row), so that
// bands filled at the same time never share a table.
struct BandTables {
  int32_t leftX[FRAME_HEIGHT], leftU[FRAME_HEIGHT], leftV[FRAME_HEIGHT];
  int32_t rightX[FRAME_HEIGHT], rightU[FRAME_HEIGHT], rightV[FRAME_HEIGHT];
};

// Rows bandFirst..bandLast (inclusive, inside the clip window's rows) of
// the textured triangle, into target (a 320x200 frame). Needs no tables.
void FillTriangleBand(uint8_t* target, const BandCorner corners[3], const uint8_t* texture, int bandFirst,
                      int bandLast);

// The same for a polygon of count corners (3 or 4), through band's tables.
void FillPolygonBand(uint8_t* target, const BandCorner* corners, int count, const uint8_t* texture,
                     BandTables& band, int bandFirst, int bandLast);

// The flat fills of the same rows in one colour: a row's span runs from its
// leftmost crossing up to its rightmost, cut to the window, as
// FillPolygonFlat draws it.
void FillTriangleBandFlat(uint8_t* target, const BandCorner corners[3], uint8_t colour, int bandFirst,
                          int bandLast);
void FillPolygonBandFlat(uint8_t* target, const BandCorner* corners, int count, uint8_t colour,
                         BandTables& band, int bandFirst, int bandLast);
