// The exact arithmetic that RenderFrame's own path uses in place of the
// stages' divisions, and the choice of its thread count.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "app/platform/cpus.h"
#include "engine/setup.h"
#include "math/fixed.h"
#include "math/matrix.h"
#include "render/fast/projection.h"
#include "render/fast/reciprocal.h"
#include "render/fast/vertices.h"
#include "render/render.h"
#include "scene/hierarchy.h"
#include "scene/scene.h"

namespace {

// Every divisor of the table, each with the dividends where a reciprocal
// would first go wrong: the ends of the range, the multiples of the divisor
// nearest them and just beside them, small values, and a random sample.
TEST(FastPath, ReciprocalDivisionIsExactOverTheWholeTable) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int32_t d = 1; d < RECIPROCAL_LIMIT; ++d) {
    const Divisor divisor = PrepareDivisor(d);
    ASSERT_NE(divisor.r, 0.0) << d;
    auto check = [&](int64_t n) {
      if (n < INT32_MIN || n > INT32_MAX) return;
      const int32_t value = static_cast<int32_t>(n);
      ASSERT_EQ(Divide(value, divisor), WrapDiv(value, d)) << value << " / " << d;
    };
    const int64_t top = INT32_MAX / d;
    for (const int64_t k : {int64_t{0}, int64_t{1}, int64_t{2}, top - 1, top, top + 1}) {
      for (int64_t offset = -2; offset <= 2; ++offset) {
        check(k * d + offset);
        check(-k * d + offset);
      }
    }
    for (const int64_t n : {int64_t{INT32_MIN}, int64_t{INT32_MIN} + 1, int64_t{INT32_MAX}, int64_t{-1}})
      check(n);
    for (int i = 0; i < 2000; ++i) check(any(rng));
  }
}

TEST(FastPath, DivisorsOutsideTheTableFallBackToDivision) {
  for (const int32_t d : {RECIPROCAL_LIMIT, RECIPROCAL_LIMIT + 1, 65536, INT32_MAX, 0, -1, -7, INT32_MIN}) {
    EXPECT_EQ(PrepareDivisor(d).r, 0.0) << d;
    for (const int32_t n : {INT32_MIN, -1000000, -1, 0, 1, 5 << 16, INT32_MAX}) {
      EXPECT_EQ(DivideSmall(n, d), WrapDiv(n, d)) << n << " / " << d;
    }
  }
}

// The projection by definition: two 64-bit Fixed quotients.
void Defined(Fixed x, Fixed y, Fixed z, int* sx, int* sy) {
  *sx = SCREEN_CENTER_X + (FixedMul(FixedDiv(x, z), PROJECTION_SCALE_X) >> 16);
  *sy = SCREEN_CENTER_Y + (FixedMul(FixedDiv(y, z), PROJECTION_SCALE_Y) >> 16);
}

// Exact quotients (where a floating-point estimate may land just below the
// integer), their neighbours, the ends of the Fixed range and of the depth
// range, and random points in front of the near plane.
TEST(FastPath, OneDivisionProjectionMatchesTheDefinition) {
  std::vector<Fixed> depths = {NEAR_Z, NEAR_Z + 1, NEAR_Z * 2 - 1, 3 * NEAR_Z, INT32_MAX - 1, INT32_MAX};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> anyDepth(NEAR_Z, INT32_MAX), any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 200; ++i) depths.push_back(anyDepth(rng));
  for (const Fixed z : depths) {
    std::vector<Fixed> values = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, z, -z};
    // x * 65536 = q * z exactly, and one below and above: multiples of
    // z / gcd(z, 65536) scaled back.
    const int64_t step = z / static_cast<int64_t>(std::gcd(static_cast<int64_t>(z), int64_t{65536}));
    for (const int64_t k : {int64_t{1}, int64_t{3}, int64_t{1000}, (int64_t{INT32_MAX} / step)}) {
      for (const int64_t sign : {1, -1}) {
        const int64_t base = sign * k * step;
        for (int64_t offset = -1; offset <= 1; ++offset) {
          const int64_t x = base + offset;
          if (x >= INT32_MIN && x <= INT32_MAX) values.push_back(static_cast<Fixed>(x));
        }
      }
    }
    for (int i = 0; i < 50; ++i) values.push_back(any(rng));
    // One corner at a time, and all at once through the vertex pass.
    std::vector<Vertex> vertices(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      vertices[i].cx = values[i];
      vertices[i].cy = WrapNeg(values[i]);
      vertices[i].cz = z;
    }
    Object object = {};
    object.vertexCount = static_cast<int>(vertices.size());
    object.vertices = vertices.data();
    ProjectVertexRange(&object, 0, object.vertexCount);
    for (const Vertex& v : vertices) {
      int fx, fy, dx, dy;
      ProjectInFront(v.cx, v.cy, z, &fx, &fy);
      Defined(v.cx, v.cy, z, &dx, &dy);
      ASSERT_EQ(fx, dx) << v.cx << " / " << z;
      ASSERT_EQ(fy, dy) << v.cy << " / " << z;
      ASSERT_EQ(v.sx, dx) << v.cx << " / " << z;
      ASSERT_EQ(v.sy, dy) << v.cy << " / " << z;
    }
  }
}

// The block transform against the vertex stage, point by point: matrices of
// ordinary rotations and of extreme entries whose products and sums wrap,
// points across the whole Fixed range, and counts that leave a partial
// group of points at the end.
TEST(FastPath, BlockTransformMatchesTheVertexStage) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), small(-(200 << 16), 200 << 16);
  Matrix rotation;
  MatrixRotateY(100, rotation);
  rotation.m[3][2] = 845 << 16;
  Matrix extreme;
  for (auto& row : extreme.m)
    for (Fixed& entry : row) entry = any(rng);
  extreme.m[0][0] = INT32_MIN;
  extreme.m[1][1] = INT32_MAX;
  for (const Matrix& m : {rotation, extreme}) {
    for (const int n : {1, 3, 4, 7, 64, 131}) {
      std::vector<Vertex> vertices(static_cast<size_t>(n));
      std::vector<Fixed> x, y, z;
      for (int i = 0; i < n; ++i) {
        Vertex& v = vertices[static_cast<size_t>(i)];
        const bool wide = i % 3 == 0;
        v.x = i == 0 ? INT32_MIN : wide ? any(rng) : small(rng);
        v.y = i == 1 ? INT32_MAX : wide ? any(rng) : small(rng);
        v.z = wide ? any(rng) : small(rng);
        x.push_back(v.x);
        y.push_back(v.y);
        z.push_back(v.z);
      }
      Object object = {};
      object.vertexCount = n;
      object.vertices = vertices.data();
      TransformVertexRange(&object, m, 0, n);
      ProjectVertexRange(&object, 0, n);
      std::vector<Fixed> cx(x.size()), cy(x.size()), cz(x.size());
      std::vector<int> sx(x.size()), sy(x.size());
      TransformAndProjectPoints(m, x.data(), y.data(), z.data(), n, cx.data(), cy.data(), cz.data(),
                                sx.data(), sy.data());
      for (size_t i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        ASSERT_EQ(cx[i], v.cx) << "point " << i << " of " << n;
        ASSERT_EQ(cy[i], v.cy) << "point " << i << " of " << n;
        ASSERT_EQ(cz[i], v.cz) << "point " << i << " of " << n;
        if (v.cz < NEAR_Z) continue;  // not projected by the stage
        ASSERT_EQ(sx[i], v.sx) << "point " << i << " of " << n;
        ASSERT_EQ(sy[i], v.sy) << "point " << i << " of " << n;
      }
    }
  }
}

TEST(FastPath, ThreadCountFromTheRequestTheCpusAndTheWorld) {
  struct Case {
    int requested, cpus;
    long polygons;
    bool uncapped;
    int threads;
  };
  const Case cases[] = {
      {0, 1, 1000000, false, 1},  // one usable CPU: one thread, whatever the world
      {0, 8, 2160, false, 1},     // a small world stays on one thread
      {0, 8, 70000, false, 1},    // and one of tens of thousands
      {0, 8, 100000, false, 2},   // a middle-sized world keeps two busy
      {0, 8, 200000, false, 5},   // a larger one five
      {0, 8, 1000000, false, 8},  // a large one takes every usable CPU
      {0, 200, 10000000, false, MAX_FRAME_THREADS},
      {0, 1, 1000000, true, 1},  // uncapped changes nothing automatic
      {1, 8, 200000, false, 1},  // asked for: one is the single-threaded path
      {3, 8, 10, false, 3},      // asked for, whatever the world
      {3, 1, 10, false, 1},      // beyond the CPUs: capped at them
      {64, 4, 10, false, 4},
      {3, 1, 10, true, 3},  // uncapped: as asked
      {100, 8, 10, true, MAX_FRAME_THREADS},
      {100, 200, 10, false, MAX_FRAME_THREADS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseFrameThreads(c.requested, c.cpus, c.polygons, c.uncapped), c.threads)
        << c.requested << " requested, " << c.cpus << " CPUs, " << c.polygons << " polygons"
        << (c.uncapped ? ", uncapped" : "");
  }
}

TEST(FastPath, CpuQuotaReadsAsWholeCpusRoundedUp) {
  struct Case {
    const char* cpuMax;
    int cpus;
  };
  const Case cases[] = {{"max 100000", 0},   {"200000 100000", 2},   {"150000 100000", 2},
                        {"50000 100000", 1}, {"100000 100000\n", 1}, {"", 0},
                        {"garbage", 0},      {"-1 100000", 0},       {"100000 0", 0}};
  for (const Case& c : cases) EXPECT_EQ(CpusOfCpuMax(c.cpuMax), c.cpus) << '"' << c.cpuMax << '"';
  EXPECT_EQ(CpusOfQuota(-1, 100000), 0);
  EXPECT_EQ(CpusOfQuota(350000, 100000), 4);
  EXPECT_GE(UsableCpuCount(), 1);
}

}  // namespace
