/*
 * Draws both kinds of line with one walker, WalkLine, which works out the pixels and hands each to
 * a callback. The callback does the bounds test and the write, so rowOffset must be filled
 * beforehand.
 */
#include "video/line.h"

#include <cstdlib>
#include <utility>

#include "math/fixed.h"
#include "video/framebuffer.h"

namespace {

template <typename Plot>
void WalkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot) {
  const bool xMajor = std::abs(x2 - x1) > std::abs(y2 - y1);
  // Starting from the lower major end makes a line cover the same pixels whichever way it is
  // given.
  if ((xMajor && x1 > x2) || (!xMajor && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int32_t major1 = xMajor ? x1 : y1, major2 = xMajor ? x2 : y2;
  const int32_t minor1 = xMajor ? y1 : x1, minor2 = xMajor ? y2 : x2;
  const int32_t dMajor = major2 - major1, dMinor = minor2 - minor1;
  // From (0,0) to (4,2) the step is 32768, half a pixel, so y runs 0, 0, 1, 1, 2. dMajor is 0 only
  // when both ends coincide; the test then avoids a division by zero.
  const int32_t step = dMajor ? WrapDiv(WrapMul(dMinor, 65536), dMajor) : WrapMul(dMinor, 65536);
  int32_t accumulator = WrapMul(minor1, 65536);
  for (int32_t m = major1; m <= major2; ++m) {
    const int32_t minor = accumulator >> 16;
    if (xMajor) {
      plot(m, minor);
    } else {
      plot(minor, m);
    }
    accumulator = WrapAdd(accumulator, step);
  }
}

}  // namespace

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour) {
  WalkLine(x1, y1, x2, y2, [colour](int32_t x, int32_t y) {
    if (x >= 0 && x < FRAME_WIDTH && y >= 0 && y < FRAME_HEIGHT) screen[rowOffset[y] + x] = colour;
  });
}

void DrawLineClipped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour) {
  WalkLine(x1, y1, x2, y2, [colour](int32_t x, int32_t y) {
    if (x >= clipMinX && x < clipMaxX && y >= clipMinY && y <= clipMaxY) screen[rowOffset[y] + x] = colour;
  });
}
