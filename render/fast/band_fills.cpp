// Fills restricted to a band of rows: triangles without edge tables, other
// polygons through a band's own tables. Every row must be what
// FillPolygonTextured (render/raster_textured.cpp) or FillPolygonFlat
// (render/raster_flat.cpp) writes in it: tests/robustness/stress_test.cpp
// (FramePassesDrawWhatTheStagesDraw) compares whole frames with the stages,
// tests/test_fast_path.cpp the reciprocal division the slopes use.
//
// How it differs: slopes by reciprocal (reciprocal.h); a triangle is walked
// as its long edge against its two short ones, without tables, with u and v
// packed in one register where its corners lie in the texture (rows.h).
#include "render/fast/band_fills.h"

#include <algorithm>

#include "render/fast/rows.h"

namespace {

// One edge of a triangle walked from its upper end: 16.16 position and
// texels at the current row and their steps per row.
struct EdgeWalk {
  int32_t x, u, v;
  int32_t stepX, stepU, stepV;

  void Start(const BandCorner& a, const BandCorner& b, int firstRow) {
    const Divisor height = PrepareDivisor(b.y - a.y);
    stepX = Divide(WrapShl(WrapSub(b.x, a.x), 16), height);
    stepU = Divide(WrapShl(WrapSub(b.u, a.u), 16), height);
    stepV = Divide(WrapShl(WrapSub(b.v, a.v), 16), height);
    const int32_t skip = firstRow - a.y;
    x = WrapAdd(WrapShl(a.x, 16), WrapMul(skip, stepX));
    u = WrapAdd(WrapShl(a.u, 16), WrapMul(skip, stepU));
    v = WrapAdd(WrapShl(a.v, 16), WrapMul(skip, stepV));
  }
  void Step() {
    x = WrapAdd(x, stepX);
    u = WrapAdd(u, stepU);
    v = WrapAdd(v, stepV);
  }
};

// Rows [first, end) crossed by the edges a and b. Of two crossings in a row
// the edge tables keep the smaller column as the left and the larger as the
// right, each with its own texels, whichever edge is walked first; when both
// crossings share a column the row is empty. The walks are copied into
// locals: the span's byte stores could alias them otherwise.
// FILL: the row fill, textured (FillTexturedRow<true> or <false>) or flat
// (FillFlatRow); texels: the texture, or the colour byte of a flat fill.
enum class RowFill { INSIDE, CHECKED, FLAT };

template <RowFill FILL>
void FillRow(uint8_t* row, const uint8_t* texels, int32_t lx, int32_t lu, int32_t lv, int32_t rx, int32_t ru,
             int32_t rv, int32_t minX, int32_t maxX) {
  if constexpr (FILL == RowFill::FLAT) {
    FillFlatRow(row, *texels, lx, rx, minX, maxX);
  } else {
    FillTexturedRow<FILL == RowFill::INSIDE>(row, texels, lx, lu, lv, rx, ru, rv, minX, maxX);
  }
}

// Rows [first, end) of a triangle inside the texture, corners ordered by
// row: the long edge top-bottom throughout, the short edge top-middle up to
// split and middle-bottom from it, with u and v walked packed. Calls
// span(y, lx, rx, left, right) for every row whose crossings differ, the
// smaller column first, each with its packed texels.
template <typename Span>
void WalkPackedTriangle(const BandCorner& top, const BandCorner& mid, const BandCorner& bottom, int first,
                        int split, int end, Span span) {
  EdgeWalk longEdge, shortEdge;
  longEdge.Start(top, bottom, first);
  int32_t ax = longEdge.x;
  const int32_t stepAX = longEdge.stepX;
  uint64_t auv = PackTexels(longEdge.u, longEdge.v);
  const uint64_t stepAUV = PackSteps(longEdge.stepU, longEdge.stepV);
  for (int segment = 0; segment < 2; ++segment) {
    const int from = segment == 0 ? first : split, to = segment == 0 ? split : end;
    if (from >= to) continue;
    if (segment == 0) {
      shortEdge.Start(top, mid, from);
    } else {
      shortEdge.Start(mid, bottom, from);
    }
    int32_t bx = shortEdge.x;
    const int32_t stepBX = shortEdge.stepX;
    uint64_t buv = PackTexels(shortEdge.u, shortEdge.v);
    const uint64_t stepBUV = PackSteps(shortEdge.stepU, shortEdge.stepV);
    for (int y = from; y < to; ++y) {
      const int32_t xa = ax >> 16, xb = bx >> 16;
      if (xa < xb) {
        span(y, xa, xb, auv, buv);
      } else if (xb < xa) {
        span(y, xb, xa, buv, auv);
      }
      ax = WrapAdd(ax, stepAX);
      bx = WrapAdd(bx, stepBX);
      auv += stepAUV;
      buv += stepBUV;
    }
  }
}

// Inside the window's columns too: every crossing lies between its edge's
// end columns, so no span needs cutting and every span width lies in
// 1..320, inside the reciprocal table.
void FillTriangleInsideWindow(uint8_t* target, const uint8_t* texture, const BandCorner& top,
                              const BandCorner& mid, const BandCorner& bottom, int first, int split,
                              int end) {
  WalkPackedTriangle(top, mid, bottom, first, split, end,
                     [=](int y, int32_t lx, int32_t rx, uint64_t left, uint64_t right) {
                       const int32_t width = rx - lx;
                       const uint64_t start = left & PACKED_WHOLE_TEXELS;
                       CopySpanPacked(target + static_cast<ptrdiff_t>(y) * FRAME_WIDTH + lx, texture, start,
                                      PackedSpanSteps(start, right & PACKED_WHOLE_TEXELS, width), width);
                     });
}

// Where some corner lies outside the window's columns: spans are cut to them.
void FillTriangleInsideClipped(uint8_t* target, const uint8_t* texture, const BandCorner& top,
                               const BandCorner& mid, const BandCorner& bottom, int first, int split,
                               int end) {
  const int32_t minX = clipMinX, maxX = clipMaxX;
  WalkPackedTriangle(
      top, mid, bottom, first, split, end, [=](int y, int32_t lx, int32_t rx, uint64_t left, uint64_t right) {
        FillTexturedRow<true>(target + rowOffset[y], texture, lx, PackedTexelU(left), PackedTexelV(left), rx,
                              PackedTexelU(right), PackedTexelV(right), minX, maxX);
      });
}

template <RowFill FILL>
void FillRows(uint8_t* target, const uint8_t* texels, EdgeWalk& edgeA, EdgeWalk& edgeB, int first, int end) {
  EdgeWalk a = edgeA, b = edgeB;
  const int32_t minX = clipMinX, maxX = clipMaxX;
  for (int y = first; y < end; ++y) {
    const int32_t xa = a.x >> 16, xb = b.x >> 16;
    uint8_t* row = target + rowOffset[y];
    if (xa < xb) {
      FillRow<FILL>(row, texels, xa, a.u >> 16, a.v >> 16, xb, b.u >> 16, b.v >> 16, minX, maxX);
    } else if (xb < xa) {
      FillRow<FILL>(row, texels, xb, b.u >> 16, b.v >> 16, xa, a.u >> 16, a.v >> 16, minX, maxX);
    }
    a.Step();
    b.Step();
  }
  edgeA = a;
  edgeB = b;
}

template <RowFill FILL>
void FillTriangleRows(uint8_t* target, const BandCorner corners[3], const uint8_t* texels, int bandFirst,
                      int bandLast) {
  // Every row from the top corner's row to the row above the bottom one is
  // crossed by exactly two edges: the long edge top-bottom, and top-middle
  // above the middle corner's row, middle-bottom from it on.
  const BandCorner* top = &corners[0];
  const BandCorner* mid = &corners[1];
  const BandCorner* bottom = &corners[2];
  if (mid->y < top->y) std::swap(top, mid);
  if (bottom->y < top->y) std::swap(top, bottom);
  if (bottom->y < mid->y) std::swap(mid, bottom);
  const int first = std::max(top->y, bandFirst);
  const int end = std::min(bottom->y, bandLast + 1);
  if (first >= end) return;
  const int split = std::clamp(mid->y, first, end);
  if constexpr (FILL == RowFill::INSIDE) {
    const int32_t left = std::min({top->x, mid->x, bottom->x}), right = std::max({top->x, mid->x, bottom->x});
    if (left >= clipMinX && right <= clipMaxX) {
      FillTriangleInsideWindow(target, texels, *top, *mid, *bottom, first, split, end);
    } else {
      FillTriangleInsideClipped(target, texels, *top, *mid, *bottom, first, split, end);
    }
    return;
  }
  EdgeWalk longEdge, shortEdge;
  longEdge.Start(*top, *bottom, first);
  if (first < split) {
    shortEdge.Start(*top, *mid, first);
    FillRows<FILL>(target, texels, longEdge, shortEdge, first, split);
  }
  if (split < end) {
    shortEdge.Start(*mid, *bottom, split);
    FillRows<FILL>(target, texels, longEdge, shortEdge, split, end);
  }
}

template <RowFill FILL>
void FillPolygonRows(uint8_t* target, const BandCorner* corners, int count, const uint8_t* texels,
                     BandTables& band, int bandFirst, int bandLast) {
  if (count < 3) return;
  const EdgeTables t = {band.leftX, band.leftU, band.leftV, band.rightX, band.rightU, band.rightV};
  int top = corners[0].y, bottom = corners[0].y;
  for (int j = 1; j < count; ++j) {
    top = std::min(top, corners[j].y);
    bottom = std::max(bottom, corners[j].y);
  }
  top = std::max(top, bandFirst);
  bottom = std::min(bottom, bandLast);
  if (top > bottom) return;
  for (int y = top; y <= bottom; ++y) {
    t.leftX[y] = clipMaxX;
    t.rightX[y] = clipMinX;
  }
  auto walk = [&](const BandCorner& a, const BandCorner& b) {
    WalkTexturedEdge(t, top, bottom + 1, a.x, a.y, b.x, b.y, a.u, a.v, b.u, b.v);
  };
  for (int j = 0; j + 1 < count; ++j) walk(corners[j], corners[j + 1]);
  walk(corners[0], corners[count - 1]);
  for (int y = top; y <= bottom; ++y) {
    if (t.leftX[y] > t.rightX[y]) continue;
    FillRow<FILL>(target + rowOffset[y], texels, t.leftX[y], t.leftU[y], t.leftV[y], t.rightX[y], t.rightU[y],
                  t.rightV[y], clipMinX, clipMaxX);
  }
}

}  // namespace

void FillTriangleBand(uint8_t* target, const BandCorner corners[3], const uint8_t* texture, int bandFirst,
                      int bandLast) {
  bool inside = true;
  for (int k = 0; k < 3; ++k) inside = inside && CornerInTexture(corners[k].u, corners[k].v);
  const auto fill = inside ? FillTriangleRows<RowFill::INSIDE> : FillTriangleRows<RowFill::CHECKED>;
  fill(target, corners, texture, bandFirst, bandLast);
}

void FillPolygonBand(uint8_t* target, const BandCorner* corners, int count, const uint8_t* texture,
                     BandTables& band, int bandFirst, int bandLast) {
  FillPolygonRows<RowFill::CHECKED>(target, corners, count, texture, band, bandFirst, bandLast);
}

void FillTriangleBandFlat(uint8_t* target, const BandCorner corners[3], uint8_t colour, int bandFirst,
                          int bandLast) {
  FillTriangleRows<RowFill::FLAT>(target, corners, &colour, bandFirst, bandLast);
}

void FillPolygonBandFlat(uint8_t* target, const BandCorner* corners, int count, uint8_t colour,
                         BandTables& band, int bandFirst, int bandLast) {
  FillPolygonRows<RowFill::FLAT>(target, corners, count, &colour, band, bandFirst, bandLast);
}
