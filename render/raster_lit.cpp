// The lit fill: the textured fill's scan (edges walked row by row into the
// edge tables, each row drawn from its left crossing up to its right one
// with affine steps) with a third value, the light, walked beside u and v;
// each texel is drawn through the light table's row for the light there.
// Walks are 16.16 values in 32 bits that wrap like the textured fill's.
#include <algorithm>

#include "math/fixed.h"
#include "render/stages.h"

void ScanEdgeLit(int startX, int startY, int endX, int endY, int startU, int startV, int startL, int endU,
                 int endV, int endL) {
  if (startY > endY) {
    std::swap(startX, endX);
    std::swap(startY, endY);
    std::swap(startU, endU);
    std::swap(startV, endV);
    std::swap(startL, endL);
  }
  const int h = endY - startY;
  if (h == 0) return;
  const int32_t stepX = WrapDiv(WrapShl(endX - startX, 16), h);
  const int32_t stepU = WrapDiv(WrapShl(endU - startU, 16), h);
  const int32_t stepV = WrapDiv(WrapShl(endV - startV, 16), h);
  const int32_t stepL = WrapDiv(WrapShl(endL - startL, 16), h);
  const RowSpan rows = WindowRows(startY, endY);
  if (rows.first >= rows.end) return;
  const int32_t skip = rows.first - startY;
  int32_t x16 = WrapAdd(WrapShl(startX, 16), WrapMul(skip, stepX));
  int32_t u16 = WrapAdd(WrapShl(startU, 16), WrapMul(skip, stepU));
  int32_t v16 = WrapAdd(WrapShl(startV, 16), WrapMul(skip, stepV));
  int32_t l16 = WrapAdd(WrapShl(startL, 16), WrapMul(skip, stepL));
  for (int y = rows.first; y < rows.end; ++y) {
    const int32_t x = x16 >> 16;
    if (x < leftX[y]) {
      leftX[y] = x;
      leftU[y] = u16 >> 16;
      leftV[y] = v16 >> 16;
      leftL[y] = l16 >> 16;
    }
    if (x > rightX[y]) {
      rightX[y] = x;
      rightU[y] = u16 >> 16;
      rightV[y] = v16 >> 16;
      rightL[y] = l16 >> 16;
    }
    x16 = WrapAdd(x16, stepX);
    u16 = WrapAdd(u16, stepU);
    v16 = WrapAdd(v16, stepV);
    l16 = WrapAdd(l16, stepL);
  }
}

void FillPolygonLit(const Polygon* p) {
  if (p->clipCount < 3) return;
  InvalidateEdgeTables();
  for (int y = clipMinY; y <= clipMaxY; ++y) {
    leftX[y] = clipMaxX;
    rightX[y] = clipMinX;
  }
  const int last = p->clipCount - 1;
  const ClipVertex* c = p->clip;
  const uint8_t* l = p->clipLight;
  const int s = SolidPartStep(c, p->clipCount);
  int top = c[0].sy, bottom = c[0].sy;
  for (int j = 0; j < last; ++j) {
    ScanEdgeLit(c[j].sx, c[j].sy, c[j + 1].sx, c[j + 1].sy, c[j].u + s, c[j].v, l[j], c[j + 1].u + s,
                c[j + 1].v, l[j + 1]);
    top = std::min(top, c[j + 1].sy);
    bottom = std::max(bottom, c[j + 1].sy);
  }
  ScanEdgeLit(c[0].sx, c[0].sy, c[last].sx, c[last].sy, c[0].u + s, c[0].v, l[0], c[last].u + s, c[last].v,
              l[last]);
  top = std::clamp(top, static_cast<int>(clipMinY), static_cast<int>(clipMaxY));
  bottom = std::clamp(bottom, static_cast<int>(clipMinY), static_cast<int>(clipMaxY));

  const uint8_t* texture = p->texture;
  for (int y = top; y <= bottom; ++y) {
    if (leftX[y] > rightX[y]) continue;
    const int32_t w = rightX[y] - leftX[y];
    if (w == 0) continue;
    const int32_t du = WrapDiv(WrapShl(rightU[y] - leftU[y], 16), w);
    const int32_t dv = WrapDiv(WrapShl(rightV[y] - leftV[y], 16), w);
    const int32_t dl = WrapDiv(WrapShl(rightL[y] - leftL[y], 16), w);
    int32_t u = WrapShl(leftU[y], 16), v = WrapShl(leftV[y], 16), light = WrapShl(leftL[y], 16);
    int32_t x = leftX[y];
    if (x < clipMinX) {
      const int32_t d = clipMinX - x;
      x = clipMinX;
      u = WrapAdd(u, WrapMul(du, d));
      v = WrapAdd(v, WrapMul(dv, d));
      light = WrapAdd(light, WrapMul(dl, d));
    }
    const int32_t end = std::min(rightX[y], static_cast<int32_t>(clipMaxX));
    uint8_t* row = backBuffer + rowOffset[y];
    for (; x < end; ++x) {
      // A texel outside the texture is skipped, as the textured fill does.
      const int64_t address = static_cast<int64_t>(v >> 16) * FRAME_WIDTH + (u >> 16);
      const int level = lightDither ? DitheredLightLevel(light, x, y) : LightLevel(light);
      if (address >= 0 && address < TEXTURE_BYTES)
        row[x] = lightTable[static_cast<size_t>(level * PALETTE_ENTRIES + texture[address])];
      u = WrapAdd(u, du);
      v = WrapAdd(v, dv);
      light = WrapAdd(light, dl);
    }
  }
}
