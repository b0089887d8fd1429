// Saved pictures the shape the window shows them: the 320x200 frame scaled
// by nearest neighbour to scale x 320 by scale x 240 (the 4:3 shape of the
// original display, each row 1.2 rows high) or, with square pixels, to
// scale x 320 by scale x 200. Scale 0 is the frame as it is, 320x200.
#pragma once

#include <cstdint>

#include "formats/screen.h"

// The largest scale a saved picture takes: 5120 x 3840 pixels.
constexpr int MAX_PICTURE_SCALE = 16;

struct PictureShape {
  int scale = 0;              // 0..MAX_PICTURE_SCALE; 0: the frame's own 320x200
  bool squarePixels = false;  // scale x 320 by scale x 200 instead of 4:3
};

int PictureWidth(const PictureShape& shape);   // pixels
int PictureHeight(const PictureShape& shape);  // pixels

// The frame's row that picture row y shows (0 <= y < PictureHeight): the
// one under the row's centre. In the 4:3 shape every fifth frame row (2, 7,
// ...) shows in one more picture row than the others.
int PictureSourceRow(const PictureShape& shape, int y);

// Scales a frame of 320 x 200 palette indices into out, PictureWidth x
// PictureHeight indices, row-major, top row first.
void ScalePicture(const uint8_t* frame, const PictureShape& shape, uint8_t* out);
