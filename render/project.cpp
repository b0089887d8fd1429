#include <algorithm>

#include "config/switches.h"

#if VIEWER_AVX2
#include <immintrin.h>
#endif

#include "render/frame_passes.h"
#include "render/stages.h"

namespace {

// z >= NEAR_Z, so both quotients stay within 2^23 and nothing wraps.
inline void Project(Fixed x, Fixed y, Fixed z, int* sx, int* sy) {
  const Fixed qx = FixedDiv(x, z);
  const Fixed qy = FixedDiv(y, z);
  *sx = SCREEN_CENTER_X + (FixedMul(qx, PROJECTION_SCALE_X) >> 16);
  *sy = SCREEN_CENTER_Y + (FixedMul(qy, PROJECTION_SCALE_Y) >> 16);
}

}  // namespace

void ProjectObject(Object* obj) {
  // Corners shared by several triangles are projected once per vertex; a
  // clip entry that still holds its vertex's coordinates takes that result.
  Vertex* v = obj->vertices;
  for (int i = 0, n = obj->vertexCount; i < n; ++i, ++v) {
    if (v->cz >= NEAR_Z) Project(v->cx, v->cy, v->cz, &v->sx, &v->sy);
  }
  Polygon* polygon = obj->polygons;
  for (int i = 0, n = obj->polygonCount; i < n; ++i, ++polygon) {
    for (int k = 0; k < polygon->clipCount; ++k) {
      ClipVertex& c = polygon->clip[k];
      const Vertex* s = c.source;
      if (s && s->cx == c.x && s->cy == c.y && s->cz == c.z && s->cz >= NEAR_Z) {
        c.sx = s->sx;
        c.sy = s->sy;
      } else {
        Project(c.x, c.y, c.z, &c.sx, &c.sy);
      }
      c.depth = c.z >> 16;
    }
  }
}

namespace {

// The Fixed quotient n / z (n = a * 65536) from an estimate q that is off by
// at most one, corrected through the exact 64-bit remainder.
inline Fixed CorrectQuotient(int64_t n, int64_t q, int64_t z) {
  const int64_t r = n - q * z;
  if (n >= 0) {
    q -= r < 0;
    q += r >= z;
  } else {
    q += r > 0;
    q -= r <= -z;
  }
  return static_cast<Fixed>(q);
}

}  // namespace

// |x * 65536 / z| <= 2^23 for z >= NEAR_Z. The double product n * (1 / z)
// carries a relative error of a few 2^-53, under 2^-28 in absolute terms, so
// truncating it is off by at most one, which the remainder corrects; one
// division serves both quotients.
void ProjectInFront(Fixed x, Fixed y, Fixed z, int* sx, int* sy) {
  const double inverse = 1.0 / z;
  const int64_t nx = static_cast<int64_t>(x) * 65536, ny = static_cast<int64_t>(y) * 65536;
  const Fixed qx = CorrectQuotient(nx, static_cast<int64_t>(static_cast<double>(nx) * inverse), z);
  const Fixed qy = CorrectQuotient(ny, static_cast<int64_t>(static_cast<double>(ny) * inverse), z);
  *sx = SCREEN_CENTER_X + (FixedMul(qx, PROJECTION_SCALE_X) >> 16);
  *sy = SCREEN_CENTER_Y + (FixedMul(qy, PROJECTION_SCALE_Y) >> 16);
}

namespace {

// Branch-free, so that loops of it vectorize: a point behind the near plane
// is projected as if it lay on it, and that result is never read.
inline void ProjectAny(int32_t x, int32_t y, int32_t cz, int* sx, int* sy) {
  const int32_t z = std::max(cz, NEAR_Z);
  const double inverse = 1.0 / z;
  int32_t qx = static_cast<int32_t>(x * 65536.0 * inverse);
  int32_t qy = static_cast<int32_t>(y * 65536.0 * inverse);
  const int64_t rx = static_cast<int64_t>(x) * 65536 - static_cast<int64_t>(qx) * z;
  const int64_t ry = static_cast<int64_t>(y) * 65536 - static_cast<int64_t>(qy) * z;
  qx += (x >= 0) ? (rx >= z) - (rx < 0) : (rx > 0) - (rx <= -static_cast<int64_t>(z));
  qy += (y >= 0) ? (ry >= z) - (ry < 0) : (ry > 0) - (ry <= -static_cast<int64_t>(z));
  *sx = SCREEN_CENTER_X + (FixedMul(qx, PROJECTION_SCALE_X) >> 16);
  *sy = SCREEN_CENTER_Y + (FixedMul(qy, PROJECTION_SCALE_Y) >> 16);
}

}  // namespace

void ProjectVertexRange(Object* obj, int first, int end) {
  Vertex* v = obj->vertices;
  for (int i = first; i < end; ++i) ProjectAny(v[i].cx, v[i].cy, v[i].cz, &v[i].sx, &v[i].sy);
}

void TransformAndProjectPoints(const Matrix& m, const Fixed* x, const Fixed* y, const Fixed* z, int n,
                               Fixed* cx, Fixed* cy, Fixed* cz, int* sx, int* sy) {
  const Fixed m00 = m.m[0][0], m10 = m.m[1][0], m20 = m.m[2][0], m30 = m.m[3][0];
  const Fixed m01 = m.m[0][1], m11 = m.m[1][1], m21 = m.m[2][1], m31 = m.m[3][1];
  const Fixed m02 = m.m[0][2], m12 = m.m[1][2], m22 = m.m[2][2], m32 = m.m[3][2];
  int i = 0;
#if VIEWER_AVX2
  // Four points at a time in 64-bit lanes: each product of 32-bit values is
  // exact in 64 bits; after adding 0x8000 and shifting right by 16 the low
  // 32 bits of a lane are FixedMul's result whichever way the high bits
  // shift in, and sums of lanes keep the wrapping 32-bit sums in their low
  // halves.
  const __m256i half = _mm256_set1_epi64x(0x8000);
  const auto lanes = [](const Fixed* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  const auto mul = [half](__m256i a, Fixed b) {
    return _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, _mm256_set1_epi64x(b)), half), 16);
  };
  const auto sum = [&mul](__m256i px, __m256i py, __m256i pz, Fixed a, Fixed b, Fixed c, Fixed d) {
    return _mm256_add_epi64(_mm256_add_epi64(mul(px, a), mul(py, b)),
                            _mm256_add_epi64(mul(pz, c), _mm256_set1_epi64x(d)));
  };
  const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const auto store = [low](Fixed* to, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, low)));
  };
  for (; i + 4 <= n; i += 4) {
    const __m256i px = lanes(x + i), py = lanes(y + i), pz = lanes(z + i);
    store(cx + i, _mm256_sub_epi64(_mm256_setzero_si256(), sum(px, py, pz, m00, m10, m20, m30)));
    store(cy + i, sum(px, py, pz, m01, m11, m21, m31));
    store(cz + i, sum(px, py, pz, m02, m12, m22, m32));
  }
#endif
  for (; i < n; ++i) {
    cx[i] = WrapNeg(
        WrapAdd(WrapAdd(WrapAdd(FixedMul(x[i], m00), FixedMul(y[i], m10)), FixedMul(z[i], m20)), m30));
    cy[i] = WrapAdd(WrapAdd(WrapAdd(FixedMul(x[i], m01), FixedMul(y[i], m11)), FixedMul(z[i], m21)), m31);
    cz[i] = WrapAdd(WrapAdd(WrapAdd(FixedMul(x[i], m02), FixedMul(y[i], m12)), FixedMul(z[i], m22)), m32);
  }
  for (int i = 0; i < n; ++i) ProjectAny(cx[i], cy[i], cz[i], &sx[i], &sy[i]);
}

void ProjectClipCorners(Polygon* polygon) {
  for (int k = 0; k < polygon->clipCount; ++k) {
    ClipVertex& c = polygon->clip[k];
    ProjectInFront(c.x, c.y, c.z, &c.sx, &c.sy);
    c.depth = c.z >> 16;
  }
}
