// The vertex pass. Must equal, for every vertex, TransformVertices
// (scene/hierarchy.cpp) through the object's viewMatrix followed by the
// vertex projection of ProjectObject (render/project.cpp) for the vertices
// in front of the near plane: tests/test_fast_path.cpp
// (BlockTransformMatchesTheVertexStage) compares the block transform with
// the vertex stage, tests/robustness/stress_test.cpp
// (FramePassesDrawWhatTheStagesDraw) whole frames with the stages.
//
// How it differs: vertices are taken in chunks shared out over the
// threads (with paired chunks, those the polygon chunks read first), and in blocks of plain arrays; with AVX2
// the transform runs four points at a time and vertex records move in and out by 8x8 transposes. Vertices
// that repeat a position within a chunk are computed once.
#include "render/fast/vertices.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <tuple>
#include <vector>

#include "config/switches.h"

#if VIEWER_AVX2
#include <immintrin.h>
#endif

#include "render/fast/projection.h"
#include "render/fast/tables.h"
#include "render/fast/workers.h"
#include "scene/hierarchy.h"

namespace {

// Only chunks where at least this share of vertices repeat take the path.
constexpr int REPEAT_SHARE_PERCENT = 25;

std::atomic<int> nextVertexChunk{0};

#if VIEWER_AVX2
// The 8x8 transpose of 32-bit values: row k of the result is column k of
// rows.
[[gnu::always_inline]] inline void Transpose8(__m256i rows[8]) {
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(rows[k], rows[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(rows[k], rows[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    rows[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    rows[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}
#endif

// The vertices vertex(0)..vertex(count - 1) of obj through the block
// transform, in blocks of plain arrays: the same results as
// TransformVertexRange and then ProjectVertexRange on each. With AVX2,
// groups of eight whole vertex records (eight 32-bit fields each) are
// transposed into the arrays and back; the model positions are written back
// unchanged.
template <typename VertexAt>
void TransformAndProjectList(Object* obj, int count, VertexAt vertex) {
  static_assert(sizeof(Vertex) == 8 * sizeof(int32_t), "a vertex record is eight 32-bit fields");
  constexpr int BLOCK = 256;
  alignas(32) Fixed x[BLOCK], y[BLOCK], z[BLOCK], cx[BLOCK], cy[BLOCK], cz[BLOCK];
  alignas(32) int sx[BLOCK], sy[BLOCK];
  Vertex* v = obj->vertices;
  for (int done = 0; done < count; done += BLOCK) {
    const int n = std::min(BLOCK, count - done);
    int k = 0;
#if VIEWER_AVX2
    for (; k + 8 <= n; k += 8) {
      __m256i rows[8];
      for (int j = 0; j < 8; ++j)
        rows[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&v[vertex(done + k + j)]));
      Transpose8(rows);
      _mm256_store_si256(reinterpret_cast<__m256i*>(x + k), rows[0]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(y + k), rows[1]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(z + k), rows[2]);
    }
#endif
    for (; k < n; ++k) {
      const Vertex& from = v[vertex(done + k)];
      x[k] = from.x;
      y[k] = from.y;
      z[k] = from.z;
    }
    TransformAndProjectPoints(obj->viewMatrix, x, y, z, n, cx, cy, cz, sx, sy);
    k = 0;
#if VIEWER_AVX2
    for (; k + 8 <= n; k += 8) {
      __m256i rows[8];
      const Fixed* fields[8] = {x, y, z, cx, cy, cz, sx, sy};
      for (int j = 0; j < 8; ++j)
        rows[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(fields[j] + k));
      Transpose8(rows);
      for (int j = 0; j < 8; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&v[vertex(done + k + j)]), rows[j]);
    }
#endif
    for (; k < n; ++k) {
      Vertex& to = v[vertex(done + k)];
      to.cx = cx[k];
      to.cy = cy[k];
      to.cz = cz[k];
      to.sx = sx[k];
      to.sy = sy[k];
    }
  }
}

void TransformAndProjectShared(Object* obj, const SharedVertices& shared) {
  const int* unique = tables.uniqueVertices + shared.uniqueFirst;
  TransformAndProjectList(obj, shared.uniqueCount, [unique](int i) { return unique[i]; });
  Vertex* v = obj->vertices;
  const Repeat* repeat = tables.repeats + shared.repeatFirst;
  for (int k = 0; k < shared.repeatCount; ++k) {
    Vertex& to = v[repeat[k].vertex];
    const Vertex& from = v[repeat[k].source];
    if (to.x == from.x && to.y == from.y && to.z == from.z) {
      to.cx = from.cx;
      to.cy = from.cy;
      to.cz = from.cz;
      to.sx = from.sx;
      to.sy = from.sy;
    } else {
      TransformVertexRange(obj, obj->viewMatrix, repeat[k].vertex, repeat[k].vertex + 1);
      ProjectVertexRange(obj, repeat[k].vertex, repeat[k].vertex + 1);
    }
  }
}

void VertexTask(int, int, void*) {
  for (int i; (i = nextVertexChunk.fetch_add(1, std::memory_order_relaxed)) < plan.vertexChunks;)
    TransformVertexChunk(i);
}

}  // namespace

void TransformVertexChunk(int i) {
  const VertexChunk& c = tables.vertexChunks[i];
  const SharedVertices& shared = tables.shared[i];
  if (shared.object == c.object && shared.first == c.first && shared.end == c.end) {
    TransformAndProjectShared(c.object, shared);
    return;
  }
  const int first = c.first;
  TransformAndProjectList(c.object, c.end - c.first, [first](int i) { return first + i; });
}

void FindSharedVertices() {
  int uniqueUsed = 0, repeatUsed = 0;
  std::vector<int> order;
  for (int chunk = 0; chunk < plan.vertexChunks; ++chunk) {
    Object& obj = *tables.vertexChunks[chunk].object;
    const Vertex* v = obj.vertices;
    const int first = tables.vertexChunks[chunk].first, end = tables.vertexChunks[chunk].end;
    SharedVertices& shared = tables.shared[chunk];
    shared = {nullptr, 0, 0, 0, 0, 0, 0};
    order.resize(static_cast<size_t>(end - first));
    std::iota(order.begin(), order.end(), first);
    auto position = [v](int k) { return std::make_tuple(v[k].x, v[k].y, v[k].z, k); };
    auto samePosition = [v](int a, int b) {
      return v[a].x == v[b].x && v[a].y == v[b].y && v[a].z == v[b].z;
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return position(a) < position(b); });
    int repeats = 0;
    for (size_t k = 1; k < order.size(); ++k) repeats += samePosition(order[k], order[k - 1]);
    if (repeats * 100 < (end - first) * REPEAT_SHARE_PERCENT) continue;
    shared = {&obj, first, end, uniqueUsed, 0, repeatUsed, 0};
    // In each run of one position the lowest index comes first.
    for (size_t k = 0, source = 0; k < order.size(); ++k) {
      const int at = order[k];
      if (k > 0 && samePosition(at, order[source])) {
        tables.repeats[repeatUsed++] = {at, order[source]};
      } else {
        source = k;
        tables.uniqueVertices[uniqueUsed++] = at;
      }
    }
    shared.uniqueCount = uniqueUsed - shared.uniqueFirst;
    shared.repeatCount = repeatUsed - shared.repeatFirst;
    // Unique vertices and repeats in index order, so both walks read memory
    // forwards (a repeat's first is a unique vertex, so any order of
    // repeats gives the same results).
    std::sort(tables.uniqueVertices + shared.uniqueFirst, tables.uniqueVertices + uniqueUsed);
    std::sort(tables.repeats + shared.repeatFirst, tables.repeats + repeatUsed,
              [](const Repeat& a, const Repeat& b) { return a.vertex < b.vertex; });
  }
}

void RunVertexPass() {
  nextVertexChunk.store(0, std::memory_order_relaxed);
  RunFrameTask(VertexTask, nullptr);
}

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
  // The rest one at a time: TransformVertexRange's sums, point by point.
  for (; i < n; ++i) {
    cx[i] = WrapNeg(
        WrapAdd(WrapAdd(WrapAdd(FixedMul(x[i], m00), FixedMul(y[i], m10)), FixedMul(z[i], m20)), m30));
    cy[i] = WrapAdd(WrapAdd(WrapAdd(FixedMul(x[i], m01), FixedMul(y[i], m11)), FixedMul(z[i], m21)), m31);
    cz[i] = WrapAdd(WrapAdd(WrapAdd(FixedMul(x[i], m02), FixedMul(y[i], m12)), FixedMul(z[i], m22)), m32);
  }
  for (int i = 0; i < n; ++i) ProjectAny(cx[i], cy[i], cz[i], &sx[i], &sy[i]);
}
