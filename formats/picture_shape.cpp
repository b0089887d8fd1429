/*
 * Enlarges an indexed frame by whole-number column repeats and by picking a source row for each
 * picture row; ScalePicture takes its size and row choice from the other functions.
 */
#include "formats/picture_shape.h"

#include <cstring>

int PictureWidth(const PictureShape& shape) {
  return shape.scale > 0 ? SCREEN_WIDTH * shape.scale : SCREEN_WIDTH;
}

int PictureHeight(const PictureShape& shape) {
  if (shape.scale <= 0) return SCREEN_HEIGHT;
  return (shape.squarePixels ? SCREEN_HEIGHT : SCREEN_HEIGHT * 6 / 5) * shape.scale;
}

// At scale 1 in 4:3, y = 2 gives 5 * 200 / 480 = 2 and y = 3 gives 7 * 200 / 480 = 2, so row 2
// shows twice.
int PictureSourceRow(const PictureShape& shape, int y) {
  if (shape.scale <= 0) return y;
  // The frame row under the centre of picture row y, as a window's nearest
  // neighbour scaling picks it.
  return (2 * y + 1) * SCREEN_HEIGHT / (2 * PictureHeight(shape));
}

void ScalePicture(const uint8_t* frame, const PictureShape& shape, uint8_t* out) {
  const int width = PictureWidth(shape), height = PictureHeight(shape);
  const int scale = shape.scale > 0 ? shape.scale : 1;
  // No source row is -1, so the first row is built, never copied from before out.
  int lastRow = -1;
  for (int y = 0; y < height; ++y, out += width) {
    const int row = PictureSourceRow(shape, y);
    if (row == lastRow) {
      std::memcpy(out, out - width, static_cast<size_t>(width));
      continue;
    }
    lastRow = row;
    const uint8_t* in = frame + row * SCREEN_WIDTH;
    if (scale == 1) {
      std::memcpy(out, in, SCREEN_WIDTH);
      continue;
    }
    for (int x = 0; x < SCREEN_WIDTH; ++x) std::memset(out + x * scale, in[x], static_cast<size_t>(scale));
  }
}
