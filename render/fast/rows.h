// Scan-conversion pieces of the band fills (band_fills.cpp): an edge walk
// into any set of edge tables over any band of rows, and the span copies.
// Each must give what the textured fill's walk and span (ScanEdgeTextured,
// FillPolygonTextured in render/raster_textured.cpp) give:
// tests/robustness/stress_test.cpp (FramePassesDrawWhatTheStagesDraw)
// compares the frames drawn with them with the stages'. Internal to render/.
//
// Walks are 16.16 values in 32 bits that wrap like the registers they model.
// A band is a range of rows inside the clip window; walking or filling a
// polygon band by band gives exactly the rows a whole-window walk gives,
// since every row depends only on its own crossings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/switches.h"

#if VIEWER_AVX512
#include <immintrin.h>
#elif VIEWER_SSE2
#include <emmintrin.h>
#endif

#include "math/fixed.h"
#include "render/fast/reciprocal.h"
#include "render/stages.h"
#include "video/framebuffer.h"

constexpr int TEXTURE_TEXELS = 64000;  // 320 x 200 texels, rows of 320

// Six per-row arrays: leftmost and rightmost crossing column of a row and
// the whole texels at each.
struct EdgeTables {
  int32_t* leftX;
  int32_t* leftU;
  int32_t* leftV;
  int32_t* rightX;
  int32_t* rightU;
  int32_t* rightV;
};

// Walks the edge into rows [rowFirst, rowEnd) of the tables. The walk value
// at row y is start + (y - ya) * step modulo 2^32, which is what stepping
// row by row through the rows before rowFirst gives. Returns false when no
// row of the band was written.
inline bool WalkTexturedEdge(const EdgeTables& t, int rowFirst, int rowEnd, int startX, int startY, int endX,
                             int endY, int startU, int startV, int endU, int endV) {
  if (startY > endY) {
    std::swap(startX, endX);
    std::swap(startY, endY);
    std::swap(startU, endU);
    std::swap(startV, endV);
  }
  const int h = endY - startY;
  if (h == 0) return false;
  const Divisor height = PrepareDivisor(h);
  const int32_t stepX = Divide(WrapShl(WrapSub(endX, startX), 16), height);
  const int32_t stepU = Divide(WrapShl(WrapSub(endU, startU), 16), height);
  const int32_t stepV = Divide(WrapShl(WrapSub(endV, startV), 16), height);
  const int first = std::max(startY, rowFirst), end = std::min(endY, rowEnd);
  if (first >= end) return false;
  const int32_t skip = first - startY;
  int32_t x16 = WrapAdd(WrapShl(startX, 16), WrapMul(skip, stepX));
  int32_t u16 = WrapAdd(WrapShl(startU, 16), WrapMul(skip, stepU));
  int32_t v16 = WrapAdd(WrapShl(startV, 16), WrapMul(skip, stepV));
  for (int y = first; y < end; ++y) {
    const int32_t x = x16 >> 16;
    if (x < t.leftX[y]) {
      t.leftX[y] = x;
      t.leftU[y] = u16 >> 16;
      t.leftV[y] = v16 >> 16;
    }
    if (x > t.rightX[y]) {
      t.rightX[y] = x;
      t.rightU[y] = u16 >> 16;
      t.rightV[y] = v16 >> 16;
    }
    x16 = WrapAdd(x16, stepX);
    u16 = WrapAdd(u16, stepU);
    v16 = WrapAdd(v16, stepV);
  }
  return true;
}

// Texel walks packed in one 64-bit register, u in the high half and v in
// the low, each 16.16 in 32 bits. Where every value a walk takes lies at
// least at 0 and below 2^25 (texels inside the texture), adding the packed
// steps never carries or borrows between the halves: the low half's step is
// sign-extended, so a negative one borrows exactly the 2^32 its two's
// complement added.
constexpr uint64_t PackTexels(int32_t u, int32_t v) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(u)) << 32) + static_cast<uint32_t>(v);
}
constexpr uint64_t PackSteps(int32_t du, int32_t dv) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(du)) << 32) + static_cast<uint64_t>(int64_t{dv});
}
constexpr int32_t PackedTexelU(uint64_t uv) { return static_cast<int32_t>(uv >> 48); }
constexpr int32_t PackedTexelV(uint64_t uv) { return static_cast<int32_t>((uv >> 16) & 0xFFFF); }

// Copies count texels of a row from the packed walk uv in packed steps,
// when every texel read lies in the texture (so the packing holds for every
// texel of the span; the walk past the last one is never read).
inline void CopySpanPacked(uint8_t* dst, const uint8_t* texture, uint64_t uv, uint64_t step, int count) {
  uint8_t* end = dst + count;
  for (ptrdiff_t i = -static_cast<ptrdiff_t>(count); i < 0; ++i) {
    end[i] =
        texture[static_cast<size_t>(PackedTexelV(uv)) * FRAME_WIDTH + static_cast<size_t>(PackedTexelU(uv))];
    uv += step;
  }
}

#if VIEWER_AVX512
// Copies count (0 or more) texels of a row from (u, v) in steps (du, dv),
// all 16.16, eight at a time: a masked gather of the four bytes at each
// texel's address, then a masked store of their low bytes. Lanes past the
// span read and write nothing. Every texel read lies at least three bytes
// before the texture's end, so each four-byte read stays inside it.
inline void CopySpanGather(uint8_t* dst, const uint8_t* texture, int32_t u, int32_t v, int32_t du, int32_t dv,
                           int count) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i us = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
  __m256i vs = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
  for (;;) {
    const __m256i rows = _mm256_srai_epi32(vs, 16);
    const __m256i address = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(rows, 8), _mm256_slli_epi32(rows, 6)), _mm256_srai_epi32(us, 16));
    const auto mask = static_cast<__mmask8>(_bzhi_u32(0xFF, static_cast<unsigned>(std::min(count, 8))));
    const __m256i texels = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), mask, address, texture, 1);
    _mm_mask_storeu_epi8(dst, mask, _mm256_cvtepi32_epi8(texels));
    if (count <= 8) return;
    count -= 8;
    dst += 8;
    us = _mm256_add_epi32(us, _mm256_set1_epi32(WrapShl(du, 3)));
    vs = _mm256_add_epi32(vs, _mm256_set1_epi32(WrapShl(dv, 3)));
  }
}
#endif

// The whole texels of a packed walk in 16.16: both fractions cleared.
constexpr uint64_t PACKED_WHOLE_TEXELS = 0xFFFF0000FFFF0000u;

// The packed steps of a span of width texels (1..RECIPROCAL_LIMIT - 1) from
// the packed whole texels left to right: PackSteps(du, dv) with du and dv
// the truncated quotients of the differences by width, both halves'
// differences exact in 32 bits as every value lies below 2^25. With SSE2
// both quotients come from one packed multiply by the same reciprocal, the
// same rounding as two scalar ones.
inline uint64_t PackedSpanSteps(uint64_t left, uint64_t right, int32_t width) {
#if VIEWER_SSE2
  const __m128i difference = _mm_sub_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(right)),
                                           _mm_cvtsi64_si128(static_cast<int64_t>(left)));
  const __m128d quotients = _mm_mul_pd(_mm_cvtepi32_pd(difference),
                                       _mm_set1_pd(reciprocal_detail::TABLE[static_cast<size_t>(width)]));
  const __m128i steps = _mm_cvttpd_epi32(quotients);  // dv in lane 0, du in lane 1
  // PackSteps sign-extends dv: du less one in the high half when dv < 0.
  const __m128i borrow = _mm_slli_epi64(_mm_srai_epi32(steps, 31), 32);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi32(steps, borrow)));
#else
  const auto high = [](uint64_t uv) { return static_cast<int32_t>(static_cast<uint32_t>(uv >> 32)); };
  const auto low = [](uint64_t uv) { return static_cast<int32_t>(static_cast<uint32_t>(uv)); };
  return PackSteps(DivideInTable(WrapSub(high(right), high(left)), width),
                   DivideInTable(WrapSub(low(right), low(left)), width));
#endif
}

// Copies count texels of a row from (u, v) in steps (du, dv), all 16.16,
// when every texel read lies in the texture.
inline void CopySpanInside(uint8_t* dst, const uint8_t* texture, int32_t u, int32_t v, int32_t du, int32_t dv,
                           int count) {
  CopySpanPacked(dst, texture, PackTexels(u, v), PackSteps(du, dv), count);
}

// The same for any span. u and v move linearly: when both ends lie in the
// texture and nothing wraps on the way, every texel between them does too;
// otherwise each address is checked and texels outside are skipped, as the
// textured fill's own span does.
inline void CopySpan(uint8_t* dst, const uint8_t* texture, int32_t u, int32_t v, int32_t du, int32_t dv,
                     int count) {
  constexpr int64_t U_LIMIT = int64_t{FRAME_WIDTH} << 16, V_LIMIT = int64_t{FRAME_HEIGHT} << 16;
  const int64_t uLast = u + static_cast<int64_t>(du) * (count - 1);
  const int64_t vLast = v + static_cast<int64_t>(dv) * (count - 1);
  if (u >= 0 && u < U_LIMIT && v >= 0 && v < V_LIMIT && uLast >= 0 && uLast < U_LIMIT && vLast >= 0 &&
      vLast < V_LIMIT) {
    CopySpanInside(dst, texture, u, v, du, dv, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const int64_t address = static_cast<int64_t>(v >> 16) * FRAME_WIDTH + (u >> 16);
    if (address >= 0 && address < TEXTURE_TEXELS) dst[i] = texture[address];
    u = WrapAdd(u, du);
    v = WrapAdd(v, dv);
  }
}

// Whether a corner's texels lie in the texture. When all corners' do, so
// does every texel a fill of the polygon reads: edge and row steps truncate
// toward zero, so the walks never pass their far ends, and with differences
// below 320 no 16.16 value wraps.
inline bool CornerInTexture(int32_t u, int32_t v) {
  return static_cast<uint32_t>(u) < FRAME_WIDTH && static_cast<uint32_t>(v) < FRAME_HEIGHT;
}

// One row of a textured fill from its crossings: left at column lx with
// texels (lu, lv), right at rx with (ru, rv), lx <= rx. The span runs from
// the left crossing up to the right one, cut to the window's columns minX
// and maxX (clipMinX, clipMaxX, passed in so that a caller's loop keeps them
// in registers), with the texture coordinates advanced to the cut. INSIDE:
// all the polygon's corners lie in the texture (CornerInTexture).
template <bool INSIDE>
inline void FillTexturedRow(uint8_t* row, const uint8_t* texture, int32_t lx, int32_t lu, int32_t lv,
                            int32_t rx, int32_t ru, int32_t rv, int32_t minX, int32_t maxX) {
  const int32_t w = rx - lx;
  if (w == 0) return;
  const Divisor width = PrepareDivisor(w);
  const int32_t du = Divide(WrapShl(WrapSub(ru, lu), 16), width);
  const int32_t dv = Divide(WrapShl(WrapSub(rv, lv), 16), width);
  int32_t u = WrapShl(lu, 16), v = WrapShl(lv, 16);
  if (lx < minX) {
    const int32_t d = minX - lx;
    lx = minX;
    u = WrapAdd(u, WrapMul(du, d));
    v = WrapAdd(v, WrapMul(dv, d));
  }
  if (rx > maxX) rx = maxX;
  const int count = rx - lx;
  if (count <= 0) return;
  if constexpr (INSIDE) {
    CopySpanInside(row + lx, texture, u, v, du, dv, count);
  } else {
    CopySpan(row + lx, texture, u, v, du, dv, count);
  }
}

// One row of a flat fill from its crossings lx <= rx: columns from lx up to
// rx, cut to the window's columns minX..maxX, set to colour.
inline void FillFlatRow(uint8_t* row, uint8_t colour, int32_t lx, int32_t rx, int32_t minX, int32_t maxX) {
  lx = std::max(lx, minX);
  rx = std::min(rx, maxX);
  if (lx < rx) std::memset(row + lx, colour, static_cast<size_t>(rx - lx));
}

// The lit fill's pieces, as the lit fill's walk and span (ScanEdgeLit,
// FillPolygonLit in render/raster_lit.cpp) give them: the edge walk with a
// light beside u and v, and the spans through the light table (light: its
// first row; a texel t at 16.16 light l is light[LightLevel(l) * 256 + t]).
struct LitEdgeTables {
  EdgeTables t;
  int32_t* leftL;
  int32_t* rightL;
};

inline void WalkLitEdge(const LitEdgeTables& lt, int rowFirst, int rowEnd, int startX, int startY, int endX,
                        int endY, int startU, int startV, int startL, int endU, int endV, int endL) {
  if (startY > endY) {
    std::swap(startX, endX);
    std::swap(startY, endY);
    std::swap(startU, endU);
    std::swap(startV, endV);
    std::swap(startL, endL);
  }
  const int h = endY - startY;
  if (h == 0) return;
  const Divisor height = PrepareDivisor(h);
  const int32_t stepX = Divide(WrapShl(WrapSub(endX, startX), 16), height);
  const int32_t stepU = Divide(WrapShl(WrapSub(endU, startU), 16), height);
  const int32_t stepV = Divide(WrapShl(WrapSub(endV, startV), 16), height);
  const int32_t stepL = Divide(WrapShl(WrapSub(endL, startL), 16), height);
  const int first = std::max(startY, rowFirst), end = std::min(endY, rowEnd);
  if (first >= end) return;
  const int32_t skip = first - startY;
  int32_t x16 = WrapAdd(WrapShl(startX, 16), WrapMul(skip, stepX));
  int32_t u16 = WrapAdd(WrapShl(startU, 16), WrapMul(skip, stepU));
  int32_t v16 = WrapAdd(WrapShl(startV, 16), WrapMul(skip, stepV));
  int32_t l16 = WrapAdd(WrapShl(startL, 16), WrapMul(skip, stepL));
  const EdgeTables& t = lt.t;
  for (int y = first; y < end; ++y) {
    const int32_t x = x16 >> 16;
    if (x < t.leftX[y]) {
      t.leftX[y] = x;
      t.leftU[y] = u16 >> 16;
      t.leftV[y] = v16 >> 16;
      lt.leftL[y] = l16 >> 16;
    }
    if (x > t.rightX[y]) {
      t.rightX[y] = x;
      t.rightU[y] = u16 >> 16;
      t.rightV[y] = v16 >> 16;
      lt.rightL[y] = l16 >> 16;
    }
    x16 = WrapAdd(x16, stepX);
    u16 = WrapAdd(u16, stepU);
    v16 = WrapAdd(v16, stepV);
    l16 = WrapAdd(l16, stepL);
  }
}

// Where the light table's row for a 16.16 light walk starts (LightLevel).
constexpr size_t LitRowOffset(int32_t l) { return static_cast<size_t>(LightLevel(l)) * PALETTE_ENTRIES; }

// count texels from (u, v) in steps (du, dv) at light l in steps dl, when
// every texel read lies in the texture.
inline void LitSpanInside(uint8_t* dst, const uint8_t* texture, const uint8_t* light, int32_t u, int32_t v,
                          int32_t l, int32_t du, int32_t dv, int32_t dl, int count) {
  uint64_t uv = PackTexels(u, v);
  const uint64_t step = PackSteps(du, dv);
  for (int i = 0; i < count; ++i) {
    const uint8_t texel =
        texture[static_cast<size_t>(PackedTexelV(uv)) * FRAME_WIDTH + static_cast<size_t>(PackedTexelU(uv))];
    dst[i] = light[LitRowOffset(l) + texel];
    uv += step;
    l = WrapAdd(l, dl);
  }
}

// The same for any span: texels outside the texture are skipped.
inline void LitSpan(uint8_t* dst, const uint8_t* texture, const uint8_t* light, int32_t u, int32_t v,
                    int32_t l, int32_t du, int32_t dv, int32_t dl, int count) {
  constexpr int64_t U_LIMIT = int64_t{FRAME_WIDTH} << 16, V_LIMIT = int64_t{FRAME_HEIGHT} << 16;
  const int64_t uLast = u + static_cast<int64_t>(du) * (count - 1);
  const int64_t vLast = v + static_cast<int64_t>(dv) * (count - 1);
  if (u >= 0 && u < U_LIMIT && v >= 0 && v < V_LIMIT && uLast >= 0 && uLast < U_LIMIT && vLast >= 0 &&
      vLast < V_LIMIT) {
    LitSpanInside(dst, texture, light, u, v, l, du, dv, dl, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const int64_t address = static_cast<int64_t>(v >> 16) * FRAME_WIDTH + (u >> 16);
    if (address >= 0 && address < TEXTURE_TEXELS) dst[i] = light[LitRowOffset(l) + texture[address]];
    u = WrapAdd(u, du);
    v = WrapAdd(v, dv);
    l = WrapAdd(l, dl);
  }
}

// One row of a lit fill from its crossings, as FillTexturedRow draws a
// textured one, with the light (ll at the left, rl at the right) beside.
template <bool INSIDE>
inline void FillLitRow(uint8_t* row, const uint8_t* texture, const uint8_t* light, int32_t lx, int32_t lu,
                       int32_t lv, int32_t ll, int32_t rx, int32_t ru, int32_t rv, int32_t rl, int32_t minX,
                       int32_t maxX) {
  const int32_t w = rx - lx;
  if (w == 0) return;
  const Divisor width = PrepareDivisor(w);
  const int32_t du = Divide(WrapShl(WrapSub(ru, lu), 16), width);
  const int32_t dv = Divide(WrapShl(WrapSub(rv, lv), 16), width);
  const int32_t dl = Divide(WrapShl(WrapSub(rl, ll), 16), width);
  int32_t u = WrapShl(lu, 16), v = WrapShl(lv, 16), l = WrapShl(ll, 16);
  if (lx < minX) {
    const int32_t d = minX - lx;
    lx = minX;
    u = WrapAdd(u, WrapMul(du, d));
    v = WrapAdd(v, WrapMul(dv, d));
    l = WrapAdd(l, WrapMul(dl, d));
  }
  if (rx > maxX) rx = maxX;
  const int count = rx - lx;
  if (count <= 0) return;
  if constexpr (INSIDE) {
    LitSpanInside(row + lx, texture, light, u, v, l, du, dv, dl, count);
  } else {
    LitSpan(row + lx, texture, light, u, v, l, du, dv, dl, count);
  }
}

// count texels of a row from the packed walk uv in packed steps, each drawn
// through one row of the light table (a span whose light stays in one
// level), when every texel read lies in the texture.
inline void LitSpanPackedRow(uint8_t* dst, const uint8_t* texture, const uint8_t* row, uint64_t uv,
                             uint64_t step, int count) {
  uint8_t* end = dst + count;
  for (ptrdiff_t i = -static_cast<ptrdiff_t>(count); i < 0; ++i) {
    end[i] = row[texture[static_cast<size_t>(PackedTexelV(uv)) * FRAME_WIDTH +
                         static_cast<size_t>(PackedTexelU(uv))]];
    uv += step;
  }
}

// The same with the light walked from l in steps dl (16.16), each texel
// through its light's row.
inline void LitSpanPacked(uint8_t* dst, const uint8_t* texture, const uint8_t* light, uint64_t uv,
                          uint64_t step, int32_t l, int32_t dl, int count) {
  uint8_t* end = dst + count;
  for (ptrdiff_t i = -static_cast<ptrdiff_t>(count); i < 0; ++i) {
    const uint8_t texel =
        texture[static_cast<size_t>(PackedTexelV(uv)) * FRAME_WIDTH + static_cast<size_t>(PackedTexelU(uv))];
    end[i] = light[LitRowOffset(l) + texel];
    uv += step;
    l = WrapAdd(l, dl);
  }
}

// One row of a lit fill with lightDither: FillLitRow's steps and cuts, each
// texel drawn through the row DitheredLightLevel gives at its pixel (row y,
// its column), texels outside the texture skipped.
inline void FillLitRowDithered(uint8_t* row, int y, const uint8_t* texture, const uint8_t* light, int32_t lx,
                               int32_t lu, int32_t lv, int32_t ll, int32_t rx, int32_t ru, int32_t rv,
                               int32_t rl, int32_t minX, int32_t maxX) {
  const int32_t w = rx - lx;
  if (w == 0) return;
  const Divisor width = PrepareDivisor(w);
  const int32_t du = Divide(WrapShl(WrapSub(ru, lu), 16), width);
  const int32_t dv = Divide(WrapShl(WrapSub(rv, lv), 16), width);
  const int32_t dl = Divide(WrapShl(WrapSub(rl, ll), 16), width);
  int32_t u = WrapShl(lu, 16), v = WrapShl(lv, 16), l = WrapShl(ll, 16);
  if (lx < minX) {
    const int32_t d = minX - lx;
    lx = minX;
    u = WrapAdd(u, WrapMul(du, d));
    v = WrapAdd(v, WrapMul(dv, d));
    l = WrapAdd(l, WrapMul(dl, d));
  }
  if (rx > maxX) rx = maxX;
  for (int32_t x = lx; x < rx; ++x) {
    const int64_t address = static_cast<int64_t>(v >> 16) * FRAME_WIDTH + (u >> 16);
    if (address >= 0 && address < TEXTURE_TEXELS)
      row[x] = light[static_cast<size_t>(DitheredLightLevel(l, x, y)) * PALETTE_ENTRIES + texture[address]];
    u = WrapAdd(u, du);
    v = WrapAdd(v, dv);
    l = WrapAdd(l, dl);
  }
}
