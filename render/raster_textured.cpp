// The textured fill: edges walked row by row into the edge tables, then
// each row drawn from its left crossing up to its right crossing with
// affine texel steps. Walks are 16.16 values in 32 bits that wrap like the
// hardware registers they model. Keeps the edge tables' reset cache.
#include <algorithm>
#include <cstring>

#include "math/fixed.h"
#include "render/stages.h"

namespace {

constexpr int64_t TEXTURE_U_LIMIT = int64_t{IMAGE_WIDTH} << 16;  // u below this, in 16.16
constexpr int64_t TEXTURE_V_LIMIT = int64_t{IMAGE_HEIGHT} << 16;

// The textured fill starts every polygon from tables whose window rows hold
// leftX = clipMaxX and rightX = clipMinX. Only rows written since the last
// reset in the same window need writing again (edgeTableCache).
void MarkDirty(int first, int last) {
  edgeTableCache.dirtyFirst = std::min(edgeTableCache.dirtyFirst, first);
  edgeTableCache.dirtyLast = std::max(edgeTableCache.dirtyLast, last);
}

void ResetEdgeTables() {
  EdgeTableCache& r = edgeTableCache;
  int first = clipMinY, last = clipMaxY;
  if (r.valid && r.minX == clipMinX && r.maxX == clipMaxX && r.minY == clipMinY && r.maxY == clipMaxY) {
    first = std::max(first, r.dirtyFirst);
    last = std::min(last, r.dirtyLast);
  }
  for (int y = first; y <= last; ++y) {
    leftX[y] = clipMaxX;
    rightX[y] = clipMinX;
  }
  r = {true, clipMinX, clipMinY, clipMaxX, clipMaxY, FRAME_HEIGHT, -1};
}

// Draws count texels of a row; every address is checked against the texture.
void SpanChecked(uint8_t* dst, const uint8_t* texture, int32_t u, int32_t v, int32_t du, int32_t dv,
                 int count) {
  for (int i = 0; i < count; ++i) {
    const int64_t address = static_cast<int64_t>(v >> 16) * FRAME_WIDTH + (u >> 16);
    if (address >= 0 && address < TEXTURE_BYTES) dst[i] = texture[address];
    u = WrapAdd(u, du);
    v = WrapAdd(v, dv);
  }
}

bool InTexture(int64_t u, int64_t v) {
  return u >= 0 && u < TEXTURE_U_LIMIT && v >= 0 && v < TEXTURE_V_LIMIT;
}

void Span(uint8_t* dst, const uint8_t* texture, int32_t u, int32_t v, int32_t du, int32_t dv, int count) {
  // u and v move linearly: when both ends lie in the texture and nothing
  // wraps on the way, every texel between them does too.
  const int64_t uLast = u + static_cast<int64_t>(du) * (count - 1);
  const int64_t vLast = v + static_cast<int64_t>(dv) * (count - 1);
  if (!InTexture(u, v) || !InTexture(uLast, vLast)) {
    SpanChecked(dst, texture, u, v, du, dv, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    dst[i] = texture[(v >> 16) * FRAME_WIDTH + (u >> 16)];
    u += du;
    v += dv;
  }
}

}  // namespace

void ScanEdgeTextured(int startX, int startY, int endX, int endY, int startU, int startV, int endU,
                      int endV) {
  if (startY > endY) {
    std::swap(startX, endX);
    std::swap(startY, endY);
    std::swap(startU, endU);
    std::swap(startV, endV);
  }
  const int h = endY - startY;
  if (h == 0) return;
  const int32_t stepX = WrapDiv(WrapShl(endX - startX, 16), h);
  const int32_t stepU = WrapDiv(WrapShl(endU - startU, 16), h);
  const int32_t stepV = WrapDiv(WrapShl(endV - startV, 16), h);
  const RowSpan rows = WindowRows(startY, endY);
  if (rows.first >= rows.end) return;
  MarkDirty(rows.first, rows.end - 1);
  const int32_t skip = rows.first - startY;
  int32_t x16 = WrapAdd(WrapShl(startX, 16), WrapMul(skip, stepX));
  int32_t u16 = WrapAdd(WrapShl(startU, 16), WrapMul(skip, stepU));
  int32_t v16 = WrapAdd(WrapShl(startV, 16), WrapMul(skip, stepV));
  for (int y = rows.first; y < rows.end; ++y) {
    const int32_t x = x16 >> 16;
    if (x < leftX[y]) {
      leftX[y] = x;
      leftU[y] = u16 >> 16;
      leftV[y] = v16 >> 16;
    }
    if (x > rightX[y]) {
      rightX[y] = x;
      rightU[y] = u16 >> 16;
      rightV[y] = v16 >> 16;
    }
    x16 = WrapAdd(x16, stepX);
    u16 = WrapAdd(u16, stepU);
    v16 = WrapAdd(v16, stepV);
  }
}

void ScanOutlineTextured(const Polygon* p, int* rowTop, int* rowBottom) {
  const int last = p->clipCount - 1;
  const ClipVertex* c = p->clip;
  int top = c[0].sy, bottom = c[0].sy;
  for (int j = 0; j < last; ++j) {
    ScanEdgeTextured(c[j].sx, c[j].sy, c[j + 1].sx, c[j + 1].sy, c[j].u, c[j].v, c[j + 1].u, c[j + 1].v);
    top = std::min(top, c[j + 1].sy);
    bottom = std::max(bottom, c[j + 1].sy);
  }
  ScanEdgeTextured(c[0].sx, c[0].sy, c[last].sx, c[last].sy, c[0].u, c[0].v, c[last].u, c[last].v);
  if (top > clipMaxY) top = clipMaxY;
  if (top < clipMinY) top = clipMinY;
  if (bottom < clipMinY) bottom = clipMinY;
  if (bottom > clipMaxY) bottom = clipMaxY;
  *rowTop = top;
  *rowBottom = bottom;
}

void FillPolygonTextured(const Polygon* p) {
  if (p->clipCount < 3) return;  // nothing to fill; culling never lists such a polygon
  ResetEdgeTables();
  int top, bottom;
  ScanOutlineTextured(p, &top, &bottom);
  MarkDirty(top, bottom);

  const uint8_t* texture = p->texture;
  for (int y = top; y <= bottom; ++y) {
    if (leftX[y] > rightX[y]) continue;
    const int32_t w = rightX[y] - leftX[y];
    int32_t du = 0, dv = 0;
    if (w != 0) {
      du = WrapDiv(WrapShl(rightU[y] - leftU[y], 16), w);
      dv = WrapDiv(WrapShl(rightV[y] - leftV[y], 16), w);
    }
    int32_t u = WrapShl(leftU[y], 16), v = WrapShl(leftV[y], 16);
    if (leftX[y] < clipMinX) {
      const int32_t d = clipMinX - leftX[y];
      leftX[y] = clipMinX;
      u = WrapAdd(u, WrapMul(du, d));
      v = WrapAdd(v, WrapMul(dv, d));
    }
    if (rightX[y] > clipMaxX) rightX[y] = clipMaxX;
    const int count = rightX[y] - leftX[y];
    if (w == 0 || count <= 0) continue;
    Span(backBuffer + rowOffset[y] + leftX[y], texture, u, v, du, dv, count);
  }
}
