// Fills restricted to a band of rows: triangles without edge tables, other
// polygons through a band's own tables. Every row must be what
// FillPolygonTextured (render/raster_textured.cpp), FillPolygonFlat
// (render/raster_flat.cpp) or FillPolygonLit (render/raster_lit.cpp)
// writes in it: tests/robustness/stress_test.cpp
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

// Draws and empties the queue.
void DrawQueuedSpans(SpanQueue& q) {
  for (int k = 0; k < q.queued; ++k) {
#if VIEWER_AVX512
    CopySpanGather(q.target + q.offset[k], q.texture, q.u[k], q.v[k], q.du[k], q.dv[k], q.count[k]);
#else
    CopySpanInside(q.target + q.offset[k], q.texture, q.u[k], q.v[k], q.du[k], q.dv[k], q.count[k]);
#endif
  }
  q.queued = 0;
}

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

// WalkPackedTriangle with each corner's light (whole light units) walked
// beside its edges: span(y, lx, rx, left, right, leftLight, rightLight),
// the lights the whole units at the two crossings.
template <typename Span>
void WalkPackedTriangleLit(const BandCorner& top, int32_t lt, const BandCorner& mid, int32_t lm,
                           const BandCorner& bottom, int32_t lb, int first, int split, int end, Span span) {
  EdgeWalk longEdge, shortEdge;
  longEdge.Start(top, bottom, first);
  int32_t ax = longEdge.x;
  const int32_t stepAX = longEdge.stepX;
  uint64_t auv = PackTexels(longEdge.u, longEdge.v);
  const uint64_t stepAUV = PackSteps(longEdge.stepU, longEdge.stepV);
  const int32_t stepAL = Divide(WrapShl(WrapSub(lb, lt), 16), PrepareDivisor(bottom.y - top.y));
  int32_t al = WrapAdd(WrapShl(lt, 16), WrapMul(first - top.y, stepAL));
  for (int segment = 0; segment < 2; ++segment) {
    const int from = segment == 0 ? first : split, to = segment == 0 ? split : end;
    if (from >= to) continue;
    const BandCorner& a = segment == 0 ? top : mid;
    const BandCorner& b = segment == 0 ? mid : bottom;
    const int32_t la = segment == 0 ? lt : lm, lbEnd = segment == 0 ? lm : lb;
    shortEdge.Start(a, b, from);
    const int32_t stepBL = Divide(WrapShl(WrapSub(lbEnd, la), 16), PrepareDivisor(b.y - a.y));
    int32_t bl = WrapAdd(WrapShl(la, 16), WrapMul(from - a.y, stepBL));
    int32_t bx = shortEdge.x;
    const int32_t stepBX = shortEdge.stepX;
    uint64_t buv = PackTexels(shortEdge.u, shortEdge.v);
    const uint64_t stepBUV = PackSteps(shortEdge.stepU, shortEdge.stepV);
    for (int y = from; y < to; ++y) {
      const int32_t xa = ax >> 16, xb = bx >> 16;
      if (xa < xb) {
        span(y, xa, xb, auv, buv, al >> 16, bl >> 16);
      } else if (xb < xa) {
        span(y, xb, xa, buv, auv, bl >> 16, al >> 16);
      }
      ax = WrapAdd(ax, stepAX);
      bx = WrapAdd(bx, stepBX);
      auv += stepAUV;
      buv += stepBUV;
      al = WrapAdd(al, stepAL);
      bl = WrapAdd(bl, stepBL);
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

#if VIEWER_AVX512
// The same rows queued sixteen at a time: each lane of a block is one row,
// its two crossings, its span's texels and steps computed side by side, and
// the rows with a span are packed into the queue in row order. A row's
// crossing of an edge from a to b is a's value plus (y - a.y) steps modulo
// 2^32, which is what the walk gives. A span's steps are the truncated
// quotients by its width from one double division each: the quotient of
// two integers below 2^26 rounds by less than 2^-27, and one that is not
// whole lies at least 1/width from the next whole number, so truncation
// gives exactly the integer quotient.
void QueueTriangle(SpanQueue& q, uint8_t* target, const uint8_t* texture, const BandCorner& top,
                   const BandCorner& mid, const BandCorner& bottom, int first, int split, int end) {
  struct Edge {
    __m512i x, u, v;              // 16.16 values in the block's rows
    __m512i stepX, stepU, stepV;  // over sixteen rows
  };
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  auto start = [&](const BandCorner& a, const BandCorner& b) {
    const Divisor height = PrepareDivisor(b.y - a.y);
    const int32_t sx = Divide(WrapShl(WrapSub(b.x, a.x), 16), height);
    const int32_t su = Divide(WrapShl(WrapSub(b.u, a.u), 16), height);
    const int32_t sv = Divide(WrapShl(WrapSub(b.v, a.v), 16), height);
    const __m512i k = _mm512_add_epi32(lane, _mm512_set1_epi32(WrapSub(first, a.y)));
    auto at = [&](int32_t corner, int32_t step) {
      return _mm512_add_epi32(_mm512_set1_epi32(WrapShl(corner, 16)),
                              _mm512_mullo_epi32(k, _mm512_set1_epi32(step)));
    };
    return Edge{at(a.x, sx),
                at(a.u, su),
                at(a.v, sv),
                _mm512_set1_epi32(WrapShl(sx, 4)),
                _mm512_set1_epi32(WrapShl(su, 4)),
                _mm512_set1_epi32(WrapShl(sv, 4))};
  };
  auto advance = [](Edge& e) {
    e.x = _mm512_add_epi32(e.x, e.stepX);
    e.u = _mm512_add_epi32(e.u, e.stepU);
    e.v = _mm512_add_epi32(e.v, e.stepV);
  };
  // Two truncated quotients per lane's pair: sixteen numerators by sixteen divisors.
  auto quotients = [](__m512i n, __m512i d) {
    const __m512d low = _mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(n)),
                                      _mm512_cvtepi32_pd(_mm512_castsi512_si256(d)));
    const __m512d high = _mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n, 1)),
                                       _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(d, 1)));
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(low)), _mm512_cvttpd_epi32(high), 1);
  };
  if (q.queued > 0 && (q.target != target || q.texture != texture)) DrawQueuedSpans(q);
  q.target = target;
  q.texture = texture;
  Edge longEdge = start(top, bottom), upper = start(top, mid), lower = start(mid, bottom);
  for (int y0 = first; y0 < end; y0 += 16) {
    const __m512i y = _mm512_add_epi32(_mm512_set1_epi32(y0), lane);
    const __mmask16 above = _mm512_cmplt_epi32_mask(y, _mm512_set1_epi32(split));
    const __m512i bx = _mm512_mask_blend_epi32(above, lower.x, upper.x);
    const __m512i bu = _mm512_mask_blend_epi32(above, lower.u, upper.u);
    const __m512i bv = _mm512_mask_blend_epi32(above, lower.v, upper.v);
    const __m512i xa = _mm512_srai_epi32(longEdge.x, 16), xb = _mm512_srai_epi32(bx, 16);
    const __mmask16 aLeft = _mm512_cmplt_epi32_mask(xa, xb);
    const __m512i width = _mm512_abs_epi32(_mm512_sub_epi32(xa, xb));
    const __m512i lu = _mm512_srai_epi32(_mm512_mask_blend_epi32(aLeft, bu, longEdge.u), 16);
    const __m512i lv = _mm512_srai_epi32(_mm512_mask_blend_epi32(aLeft, bv, longEdge.v), 16);
    const __m512i ru = _mm512_srai_epi32(_mm512_mask_blend_epi32(aLeft, longEdge.u, bu), 16);
    const __m512i rv = _mm512_srai_epi32(_mm512_mask_blend_epi32(aLeft, longEdge.v, bv), 16);
    // Rows of the triangle whose crossings differ; the other lanes' values
    // (past the last row, or of no span) are never used.
    const auto rows =
        static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(std::min(16, end - y0))));
    const __mmask16 kept = _mm512_mask_test_epi32_mask(rows, width, width);
    const __m512i divisor = _mm512_max_epi32(width, _mm512_set1_epi32(1));
    const __m512i du = quotients(_mm512_slli_epi32(_mm512_sub_epi32(ru, lu), 16), divisor);
    const __m512i dv = quotients(_mm512_slli_epi32(_mm512_sub_epi32(rv, lv), 16), divisor);
    const __m512i offset =
        _mm512_add_epi32(_mm512_mullo_epi32(y, _mm512_set1_epi32(FRAME_WIDTH)), _mm512_min_epi32(xa, xb));
    const int k = q.queued;
    _mm512_storeu_si512(q.offset + k, _mm512_maskz_compress_epi32(kept, offset));
    _mm512_storeu_si512(q.count + k, _mm512_maskz_compress_epi32(kept, width));
    _mm512_storeu_si512(q.u + k, _mm512_maskz_compress_epi32(kept, _mm512_slli_epi32(lu, 16)));
    _mm512_storeu_si512(q.v + k, _mm512_maskz_compress_epi32(kept, _mm512_slli_epi32(lv, 16)));
    _mm512_storeu_si512(q.du + k, _mm512_maskz_compress_epi32(kept, du));
    _mm512_storeu_si512(q.dv + k, _mm512_maskz_compress_epi32(kept, dv));
    q.queued = k + static_cast<int>(_mm_popcnt_u32(kept));
    if (q.queued > SPAN_QUEUE - 16) DrawQueuedSpans(q);
    advance(longEdge);
    advance(upper);
    advance(lower);
  }
}
#endif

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

// Textured triangles inside the texture may queue their spans in band's
// queue; every other fill draws the queue first.
template <RowFill FILL>
void FillTriangleRows(uint8_t* target, const BandCorner corners[3], const uint8_t* texels, BandTables& band,
                      int bandFirst, int bandLast) {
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
    const bool inWindow = left >= clipMinX && right <= clipMaxX;
#if VIEWER_AVX512
    // The gathers read four bytes at each texel: the last texel any of them
    // reads lies no further than the corners' largest row and column.
    const int32_t lastTexel =
        std::max({top->v, mid->v, bottom->v}) * FRAME_WIDTH + std::max({top->u, mid->u, bottom->u});
    if (inWindow && lastTexel < TEXTURE_TEXELS - 3) {
      QueueTriangle(band.spans, target, texels, *top, *mid, *bottom, first, split, end);
      return;
    }
#endif
    DrawQueuedSpans(band.spans);
    if (inWindow) {
      FillTriangleInsideWindow(target, texels, *top, *mid, *bottom, first, split, end);
    } else {
      FillTriangleInsideClipped(target, texels, *top, *mid, *bottom, first, split, end);
    }
    return;
  }
  DrawQueuedSpans(band.spans);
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
  DrawQueuedSpans(band.spans);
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

// A lit triangle's edge from its upper end: 16.16 position, texels and
// light at the current row, and their steps per row.
struct LitEdgeWalk {
  int32_t x, u, v, l;
  int32_t stepX, stepU, stepV, stepL;

  void Start(const BandCorner& a, int32_t la, const BandCorner& b, int32_t lb, int firstRow) {
    const Divisor height = PrepareDivisor(b.y - a.y);
    stepX = Divide(WrapShl(WrapSub(b.x, a.x), 16), height);
    stepU = Divide(WrapShl(WrapSub(b.u, a.u), 16), height);
    stepV = Divide(WrapShl(WrapSub(b.v, a.v), 16), height);
    stepL = Divide(WrapShl(WrapSub(lb, la), 16), height);
    const int32_t skip = firstRow - a.y;
    x = WrapAdd(WrapShl(a.x, 16), WrapMul(skip, stepX));
    u = WrapAdd(WrapShl(a.u, 16), WrapMul(skip, stepU));
    v = WrapAdd(WrapShl(a.v, 16), WrapMul(skip, stepV));
    l = WrapAdd(WrapShl(la, 16), WrapMul(skip, stepL));
  }
  void Step() {
    x = WrapAdd(x, stepX);
    u = WrapAdd(u, stepU);
    v = WrapAdd(v, stepV);
    l = WrapAdd(l, stepL);
  }
};

// DITHER: the rows of a lit fill with lightDither (FillLitRowDithered).
template <bool INSIDE, bool DITHER = false>
void FillLitRows(uint8_t* target, const uint8_t* texture, LitEdgeWalk& edgeA, LitEdgeWalk& edgeB, int first,
                 int end) {
  LitEdgeWalk a = edgeA, b = edgeB;
  const int32_t minX = clipMinX, maxX = clipMaxX;
  const uint8_t* light = lightTable.data();
  for (int y = first; y < end; ++y) {
    const int32_t xa = a.x >> 16, xb = b.x >> 16;
    uint8_t* row = target + rowOffset[y];
    if constexpr (DITHER) {
      if (xa < xb) {
        FillLitRowDithered(row, y, texture, light, xa, a.u >> 16, a.v >> 16, a.l >> 16, xb, b.u >> 16,
                           b.v >> 16, b.l >> 16, minX, maxX);
      } else if (xb < xa) {
        FillLitRowDithered(row, y, texture, light, xb, b.u >> 16, b.v >> 16, b.l >> 16, xa, a.u >> 16,
                           a.v >> 16, a.l >> 16, minX, maxX);
      }
    } else if (xa < xb) {
      FillLitRow<INSIDE>(row, texture, light, xa, a.u >> 16, a.v >> 16, a.l >> 16, xb, b.u >> 16, b.v >> 16,
                         b.l >> 16, minX, maxX);
    } else if (xb < xa) {
      FillLitRow<INSIDE>(row, texture, light, xb, b.u >> 16, b.v >> 16, b.l >> 16, xa, a.u >> 16, a.v >> 16,
                         a.l >> 16, minX, maxX);
    }
    a.Step();
    b.Step();
  }
  edgeA = a;
  edgeB = b;
}

// A lit triangle inside the texture and the window's columns, corners
// ordered by row with their lights: the walk of FillTriangleInsideWindow
// with the light walked beside each edge. Where every corner's light lies
// in one level of the table, so does every pixel's (the walks never pass
// their ends), and the spans use that level's row throughout.
void FillLitTriangleInsideWindow(uint8_t* target, const uint8_t* texture, const BandCorner& top, int32_t lt,
                                 const BandCorner& mid, int32_t lm, const BandCorner& bottom, int32_t lb,
                                 int first, int split, int end) {
  const int lowest = std::min({lt, lm, lb}), highest = std::max({lt, lm, lb});
  if (LightLevel(WrapShl(lowest, 16)) == LightLevel(WrapShl(highest, 16))) {
    const uint8_t* row = lightTable.data() + LitRowOffset(WrapShl(lowest, 16));
    WalkPackedTriangle(top, mid, bottom, first, split, end,
                       [=](int y, int32_t lx, int32_t rx, uint64_t left, uint64_t right) {
                         const int32_t width = rx - lx;
                         const uint64_t start = left & PACKED_WHOLE_TEXELS;
                         LitSpanPackedRow(target + static_cast<ptrdiff_t>(y) * FRAME_WIDTH + lx, texture, row,
                                          start, PackedSpanSteps(start, right & PACKED_WHOLE_TEXELS, width),
                                          width);
                       });
    return;
  }
  const uint8_t* light = lightTable.data();
  WalkPackedTriangleLit(
      top, lt, mid, lm, bottom, lb, first, split, end,
      [=](int y, int32_t lx, int32_t rx, uint64_t left, uint64_t right, int32_t ll, int32_t rl) {
        const int32_t width = rx - lx;
        const uint64_t start = left & PACKED_WHOLE_TEXELS;
        const int32_t dl = DivideInTable(WrapShl(WrapSub(rl, ll), 16), width);
        LitSpanPacked(target + static_cast<ptrdiff_t>(y) * FRAME_WIDTH + lx, texture, light, start,
                      PackedSpanSteps(start, right & PACKED_WHOLE_TEXELS, width), WrapShl(ll, 16), dl, width);
      });
}

template <bool INSIDE>
void FillTriangleRowsLit(uint8_t* target, const BandCorner* corners, const uint8_t* lights,
                         const uint8_t* texture, int bandFirst, int bandLast) {
  int top = 0, mid = 1, bottom = 2;
  if (corners[mid].y < corners[top].y) std::swap(top, mid);
  if (corners[bottom].y < corners[top].y) std::swap(top, bottom);
  if (corners[bottom].y < corners[mid].y) std::swap(mid, bottom);
  const BandCorner &t = corners[top], &m = corners[mid], &b = corners[bottom];
  const int first = std::max(t.y, bandFirst);
  const int end = std::min(b.y, bandLast + 1);
  if (first >= end) return;
  const int split = std::clamp(m.y, first, end);
  if (lightDither) {
    LitEdgeWalk longEdge, shortEdge;
    longEdge.Start(t, lights[top], b, lights[bottom], first);
    if (first < split) {
      shortEdge.Start(t, lights[top], m, lights[mid], first);
      FillLitRows<false, true>(target, texture, longEdge, shortEdge, first, split);
    }
    if (split < end) {
      shortEdge.Start(m, lights[mid], b, lights[bottom], split);
      FillLitRows<false, true>(target, texture, longEdge, shortEdge, split, end);
    }
    return;
  }
  if constexpr (INSIDE) {
    const int32_t left = std::min({t.x, m.x, b.x}), right = std::max({t.x, m.x, b.x});
    if (left >= clipMinX && right <= clipMaxX) {
      FillLitTriangleInsideWindow(target, texture, t, lights[top], m, lights[mid], b, lights[bottom], first,
                                  split, end);
      return;
    }
  }
  LitEdgeWalk longEdge, shortEdge;
  longEdge.Start(t, lights[top], b, lights[bottom], first);
  if (first < split) {
    shortEdge.Start(t, lights[top], m, lights[mid], first);
    FillLitRows<INSIDE>(target, texture, longEdge, shortEdge, first, split);
  }
  if (split < end) {
    shortEdge.Start(m, lights[mid], b, lights[bottom], split);
    FillLitRows<INSIDE>(target, texture, longEdge, shortEdge, split, end);
  }
}

}  // namespace

void FillTriangleBandLit(uint8_t* target, const BandCorner given[3], const uint8_t light[3],
                         const uint8_t* texture, BandTables& band, int bandFirst, int bandLast) {
  DrawQueuedSpans(band.spans);
  const BandCorner* corners = given;
  BandCorner moved[3];
  if (SolidPartStep(given, 3) != 0) {
    for (int k = 0; k < 3; ++k) moved[k] = {given[k].x, given[k].y, given[k].u + 1, given[k].v};
    corners = moved;
  }
  bool inside = true;
  for (int k = 0; k < 3; ++k) inside = inside && CornerInTexture(corners[k].u, corners[k].v);
  const auto fill = inside ? FillTriangleRowsLit<true> : FillTriangleRowsLit<false>;
  fill(target, corners, light, texture, bandFirst, bandLast);
}

void FillPolygonBandLit(uint8_t* target, const BandCorner* given, const uint8_t* light, int count,
                        const uint8_t* texture, BandTables& band, int bandFirst, int bandLast) {
  if (count < 3) return;
  DrawQueuedSpans(band.spans);
  BandCorner corners[CLIP_SLOTS];
  const int step = SolidPartStep(given, count);
  for (int k = 0; k < count; ++k) corners[k] = {given[k].x, given[k].y, given[k].u + step, given[k].v};
  const LitEdgeTables lt = {
      {band.leftX, band.leftU, band.leftV, band.rightX, band.rightU, band.rightV}, band.leftL, band.rightL};
  int top = corners[0].y, bottom = corners[0].y;
  for (int j = 1; j < count; ++j) {
    top = std::min(top, corners[j].y);
    bottom = std::max(bottom, corners[j].y);
  }
  top = std::max(top, bandFirst);
  bottom = std::min(bottom, bandLast);
  if (top > bottom) return;
  for (int y = top; y <= bottom; ++y) {
    band.leftX[y] = clipMaxX;
    band.rightX[y] = clipMinX;
  }
  auto walk = [&](int a, int b) {
    const BandCorner &p = corners[a], &q = corners[b];
    WalkLitEdge(lt, top, bottom + 1, p.x, p.y, q.x, q.y, p.u, p.v, light[a], q.u, q.v, light[b]);
  };
  for (int j = 0; j + 1 < count; ++j) walk(j, j + 1);
  walk(0, count - 1);
  const uint8_t* table = lightTable.data();
  for (int y = top; y <= bottom; ++y) {
    if (band.leftX[y] > band.rightX[y]) continue;
    if (lightDither) {
      FillLitRowDithered(target + rowOffset[y], y, texture, table, band.leftX[y], band.leftU[y],
                         band.leftV[y], band.leftL[y], band.rightX[y], band.rightU[y], band.rightV[y],
                         band.rightL[y], clipMinX, clipMaxX);
      continue;
    }
    FillLitRow<false>(target + rowOffset[y], texture, table, band.leftX[y], band.leftU[y], band.leftV[y],
                      band.leftL[y], band.rightX[y], band.rightU[y], band.rightV[y], band.rightL[y], clipMinX,
                      clipMaxX);
  }
}

void FillTriangleBand(uint8_t* target, const BandCorner corners[3], const uint8_t* texture, BandTables& band,
                      int bandFirst, int bandLast) {
  bool inside = true;
  for (int k = 0; k < 3; ++k) inside = inside && CornerInTexture(corners[k].u, corners[k].v);
  const auto fill = inside ? FillTriangleRows<RowFill::INSIDE> : FillTriangleRows<RowFill::CHECKED>;
  fill(target, corners, texture, band, bandFirst, bandLast);
}

void DrawQueuedSpans(BandTables& band) { DrawQueuedSpans(band.spans); }

void FillPolygonBand(uint8_t* target, const BandCorner* corners, int count, const uint8_t* texture,
                     BandTables& band, int bandFirst, int bandLast) {
  FillPolygonRows<RowFill::CHECKED>(target, corners, count, texture, band, bandFirst, bandLast);
}

void FillTriangleBandFlat(uint8_t* target, const BandCorner corners[3], uint8_t colour, BandTables& band,
                          int bandFirst, int bandLast) {
  FillTriangleRows<RowFill::FLAT>(target, corners, &colour, band, bandFirst, bandLast);
}

void FillPolygonBandFlat(uint8_t* target, const BandCorner* corners, int count, uint8_t colour,
                         BandTables& band, int bandFirst, int bandLast) {
  FillPolygonRows<RowFill::FLAT>(target, corners, count, &colour, band, bandFirst, bandLast);
}
