// The flat fill: edges walked row by row into the X columns of the edge
// tables, clamped to the window, then each row set to one colour. Walks are
// 16.16 values in 32 bits that wrap like the hardware registers they model.
#include <algorithm>
#include <cstring>

#include "math/fixed.h"
#include "render/stages.h"

void ScanEdgeFlat(int startX, int startY, int endX, int endY) {
  if (startY > endY) {
    std::swap(startX, endX);
    std::swap(startY, endY);
  }
  const int h = endY - startY;
  if (h == 0) return;
  const int32_t step = WrapDiv(WrapShl(endX - startX, 16), h);
  const RowSpan rows = WindowRows(startY, endY);
  if (rows.first >= rows.end) return;
  InvalidateEdgeTables();
  int32_t x16 = WrapAdd(WrapShl(startX, 16), WrapMul(rows.first - startY, step));
  for (int y = rows.first; y < rows.end; ++y) {
    const int32_t x = x16 >> 16;
    if (x < leftX[y]) {
      leftX[y] = x;
      if (x < clipMinX) leftX[y] = clipMinX;
    }
    if (x > rightX[y]) {
      rightX[y] = x;
      if (x > clipMaxX) rightX[y] = clipMaxX;
    }
    x16 = WrapAdd(x16, step);
  }
}

void FillPolygonFlat(const Polygon* p) {
  if (p->clipCount < 3) return;
  InvalidateEdgeTables();
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    leftX[y] = FRAME_WIDTH;
    rightX[y] = 0;
  }
  const int last = p->clipCount - 1;
  const ClipVertex* c = p->clip;
  int top = c[0].sy, bottom = c[0].sy;
  for (int j = 1; j <= last; ++j) {
    top = std::min(top, c[j].sy);
    bottom = std::max(bottom, c[j].sy);
  }
  if (top > FRAME_HEIGHT - 1) top = FRAME_HEIGHT - 1;
  if (top < clipMinY) top = clipMinY;
  if (bottom < 0) bottom = 0;
  if (bottom > clipMaxY) bottom = clipMaxY;
  for (int j = 0; j < last; ++j) ScanEdgeFlat(c[j].sx, c[j].sy, c[j + 1].sx, c[j + 1].sy);
  ScanEdgeFlat(c[0].sx, c[0].sy, c[last].sx, c[last].sy);
  for (int y = top; y <= bottom; ++y) {
    if (leftX[y] >= rightX[y]) continue;
    std::memset(backBuffer + rowOffset[y] + leftX[y], p->color, static_cast<size_t>(rightX[y] - leftX[y]));
  }
}
