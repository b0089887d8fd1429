// Fixed-point rounding, the angle tables, matrices, vectors and the look-at
// camera, checked value for value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "app/platform/pc.h"
#include "math/camera.h"
#include "math/fixed.h"
#include "math/matrix.h"
#include "math/trig.h"
#include "scene/hierarchy.h"

namespace {

// Checks the fixed-point routines mostly by exact integer comparison, since one unit of 1/65536
// already counts as a difference; F turns a decimal into that form, so F(1.5) is 98304. Expected
// matrices come from Rows, and CameraPoint sends one point through a matrix. Tests that read the
// angle tables or rotate build the tables first. The look-at tests share the global cameraMatrix,
// which SetCameraLookAt overwrites, and the last one compares it with a second calculation written
// out in plain integers and doubles.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// Entries are raw Fixed values, so 1.0 is written 65536. Rows or entries left out stay zero; at
// most four rows of four fit.
Matrix Rows(std::initializer_list<std::initializer_list<Fixed>> rows) {
  Matrix m = {};
  int i = 0;
  for (const auto& row : rows) {
    int j = 0;
    for (Fixed v : row) m.m[i][j++] = v;
    ++i;
  }
  return m;
}

void ExpectMatrixEq(const Matrix& expected, const Matrix& actual) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(expected.m[i][j], actual.m[i][j]) << "entry [" << i << "][" << j << "]";
}

// The row (x, y, z, 1) times m, with the camera's mirror in x.
void CameraPoint(const Matrix& m, Fixed x, Fixed y, Fixed z, Fixed* cx, Fixed* cy, Fixed* cz) {
  // A one-vertex object borrows this local vertex, so the point takes the same path as a model's
  // vertices. With m[0][0] = -65536, x = 100.0 multiplies to -100.0 and the mirror returns cx =
  // 100.0.
  Vertex v = {};
  v.x = x;
  v.y = y;
  v.z = z;
  Object obj = {};
  obj.vertexCount = 1;
  obj.vertices = &v;
  TransformVertices(&obj, m);
  *cx = v.cx;
  *cy = v.cy;
  *cz = v.cz;
}

}  // namespace

// The expected values follow (a * b + 0x8000) >> 16 on a 64-bit product: -1 * 32768 + 32768 shifts
// to 0, while -1 * 32769 + 32768 is -1 and stays -1 after the shift.
TEST(FixedPoint, ProductRoundsHalvesUpAndWraps) {
  EXPECT_EQ(FixedMul(1, 32768), 1);    // 0.5 units rounds up
  EXPECT_EQ(FixedMul(-1, 32768), 0);   // -0.5 units rounds toward +inf
  EXPECT_EQ(FixedMul(-1, 32769), -1);  // just past the half goes down
  EXPECT_EQ(FixedMul(F(3.0), F(1.5)), F(4.5));
  EXPECT_EQ(FixedMul(0, INT32_MIN), 0);
  // A factor of 65536 leaves no fraction to round, so the product must be exact on either side,
  // even at both ends of the range.
  for (Fixed x : {0, 1, -1, 12345, -98765, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(FixedMul(65536, x), x);
    EXPECT_EQ(FixedMul(x, 65536), x);
  }
  // 32767.0 * 2.0 does not fit: the low 32 bits remain.
  EXPECT_EQ(FixedMul(F(32767.0), F(2.0)), static_cast<Fixed>(0xFFFE0000u));
}

// 1/3 is 21845.33 units. The negative cases tell truncation from flooring, which would give
// -21846, and -1 / 256.0 would floor to -1 instead of 0.
TEST(FixedPoint, QuotientTruncatesTowardZero) {
  EXPECT_EQ(FixedDiv(F(1.0), F(3.0)), 21845);
  EXPECT_EQ(FixedDiv(F(-1.0), F(3.0)), -21845);
  EXPECT_EQ(FixedDiv(F(1.0), F(-3.0)), -21845);
  EXPECT_EQ(FixedDiv(F(2.0), F(2.0)), 65536);
  EXPECT_EQ(FixedDiv(-1, F(256.0)), 0);
}

// Flooring differs from a truncating division below zero: even -1, the smallest negative step,
// belongs to integer -1.
TEST(FixedPoint, IntegerPartFloors) {
  EXPECT_EQ(FixedInt(F(-1.5)), -2);
  EXPECT_EQ(FixedInt(F(1.5)), 1);
  EXPECT_EQ(FixedInt(-1), -1);
  EXPECT_EQ(FixedInt(F(-0.5)), -1);
  EXPECT_EQ(FixedInt(F(2.75)), 2);
}

// A full turn is 1024 steps, so 128 is 45 degrees. The exact value there is 46340.95, and the
// tables hold it truncated toward zero in both signs, not rounded to 46341.
TEST(TrigTables, TellingEntries) {
  BuildTrigTables();
  struct Entry {
    int i;
    Fixed cos, sin;
  };
  const Entry entries[] = {{0, 65536, 0},    {128, 46340, 46340},   {256, 0, 65536},  {384, -46340, 46340},
                           {512, -65536, 0}, {640, -46340, -46340}, {768, 0, -65536}, {896, 46340, -46340}};
  for (const Entry& e : entries) {
    EXPECT_EQ(cosTable[e.i], e.cos) << "cos " << e.i;
    EXPECT_EQ(sinTable[e.i], e.sin) << "sin " << e.i;
  }
}

TEST(TrigTables, SymmetriesHoldForEveryIndex) {
  BuildTrigTables();
  // Starting at 1 keeps 1024 - i inside the table. At i = 512 an entry is its own partner, which
  // forces that sine to be exactly 0.
  for (int i = 1; i < 1024; ++i) {
    EXPECT_EQ(cosTable[i], cosTable[1024 - i]) << i;
    EXPECT_EQ(sinTable[i], -sinTable[1024 - i]) << i;
  }
  for (int i = 0; i < 1024; ++i) EXPECT_EQ(cosTable[i], sinTable[(i + 256) % 1024]) << i;
  // Truncation can lose almost a whole unit, hence a tolerance of 1.0 rather than 0.5.
  for (int i = 0; i < 1024; ++i)
    EXPECT_NEAR(sinTable[i], std::sin(i * 2.0 * M_PI / 1024.0) * 65536.0, 1.0) << i;
}

TEST(Matrices, IdentityIsNeutralInEitherOrder) {
  Matrix id, out;
  MatrixIdentity(id);
  ExpectMatrixEq(Rows({{65536, 0, 0, 0}, {0, 65536, 0, 0}, {0, 0, 65536, 0}, {0, 0, 0, 65536}}), id);
  // A general matrix and one whose last column is (0, 0, 0, 1).
  for (const Matrix& m :
       {Rows({{1, -2, 3, 4}, {123456, -654321, 7, 8}, {INT32_MIN, INT32_MAX, 9, 10}, {11, 12, 13, 65536}}),
        Rows({{1, -2, 3, 0}, {123456, -654321, 7, 0}, {INT32_MIN, INT32_MAX, 9, 0}, {11, 12, 13, 65536}})}) {
    MatrixMultiply(id, m, out);
    ExpectMatrixEq(m, out);
    MatrixMultiply(m, id, out);
    ExpectMatrixEq(m, out);
  }
}

TEST(Matrices, ProductRoundsEachTermAndWrapsTheSum) {
  // Each term is 0.5 units and rounds up to 1 by itself, giving 2. Rounding only the finished sum
  // would give 1.
  Matrix a = Rows({{32768, 32768, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  Matrix b = Rows({{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  Matrix out;
  MatrixMultiply(a, b, out);
  EXPECT_EQ(out.m[0][0], 2);

  // Row-vector order: a x b applies a first. Translate by (1, 0, 0), then
  // turn a quarter about z: the translation is turned too.
  BuildTrigTables();
  Matrix t, rz;
  MatrixIdentity(t);
  t.m[3][0] = 65536;
  MatrixRotateZ(256, rz);
  MatrixMultiply(t, rz, out);
  // In the opposite order the last row would stay (1, 0, 0), because the rotation's own last row
  // is (0, 0, 0, 1).
  EXPECT_EQ(out.m[3][0], 0);
  EXPECT_EQ(out.m[3][1], 65536);

  // Two entries of 30000.0 each sum past the top and wrap.
  Matrix c = Rows({{F(30000.0), F(30000.0), 0, 0}, {}, {}, {}});
  Matrix d = Rows({{65536, 0, 0, 0}, {65536, 0, 0, 0}, {}, {}});
  MatrixMultiply(c, d, out);
  // The doubling is done unsigned because signed overflow is undefined; 60000.0 wraps to -5536.0.
  EXPECT_EQ(out.m[0][0], static_cast<Fixed>(static_cast<uint32_t>(F(30000.0)) * 2u));
}

TEST(Matrices, ProductMatchesTheDefinitionForAnyMatrix) {
  // The fixed seed repeats the same sequence, so a reported trial number can be reproduced.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), small(-3 * 65536, 3 * 65536);
  for (int trial = 0; trial < 2000; ++trial) {
    Matrix a, b, out;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // The remainders by 2, 3 and 4 are mixed so that twelve successive trials cover each
        // pairing of small and full-range inputs, both with and without the fixed last column.
        a.m[i][j] = trial % 2 ? any(rng) : small(rng);
        b.m[i][j] = trial % 3 ? small(rng) : any(rng);
      }
    if (trial % 4 < 2) {  // the (0, 0, 0, 1) last column every built matrix has
      for (Matrix* m : {&a, &b}) {
        m->m[0][3] = m->m[1][3] = m->m[2][3] = 0;
        m->m[3][3] = 65536;
      }
    }
    MatrixMultiply(a, b, out);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // The reference rounds each product before adding and sums unsigned, where wrapping is
        // well defined.
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
          sum += static_cast<uint32_t>((static_cast<int64_t>(a.m[i][k]) * b.m[k][j] + 0x8000) >> 16);
        ASSERT_EQ(out.m[i][j], static_cast<Fixed>(sum)) << "trial " << trial << " entry " << i << "," << j;
      }
  }
}

TEST(Matrices, AddAndSubtractWrapEntryByEntryInPlace) {
  // INT32_MAX + 1 wraps to INT32_MIN and subtracting 1 wraps back, so the round trip must restore
  // a exactly, even with sum as both input and output.
  Matrix a = Rows({{INT32_MAX, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, INT32_MIN}});
  Matrix b = Rows({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
  Matrix sum;
  MatrixAdd(a, b, sum);
  EXPECT_EQ(sum.m[0][0], INT32_MIN);
  EXPECT_EQ(sum.m[2][3], 12);
  MatrixSubtract(sum, b, sum);
  ExpectMatrixEq(a, sum);
}

TEST(Matrices, RotationsFollowTheTables) {
  BuildTrigTables();
  Matrix m, id;
  MatrixIdentity(id);
  MatrixRotateX(0, m);
  ExpectMatrixEq(id, m);
  MatrixRotateX(256, m);
  ExpectMatrixEq(Rows({{65536, 0, 0, 0}, {0, 0, 65536, 0}, {0, -65536, 0, 0}, {0, 0, 0, 65536}}), m);
  Fixed cx, cy, cz;
  CameraPoint(m, 0, 65536, 0, &cx, &cy, &cz);  // (0, 1, 0) about x by a quarter
  // CameraPoint mirrors x, so the sign is undone to get the rotated x itself.
  EXPECT_EQ(-cx, 0);
  EXPECT_EQ(cy, 0);
  EXPECT_EQ(cz, 65536);

  // At step 100 the sine and cosine differ and neither is zero, so a swapped entry or a wrong sign
  // shows up.
  const int a = 100;
  const Fixed cs = cosTable[a], sn = sinTable[a];
  MatrixRotateX(a, m);
  ExpectMatrixEq(Rows({{65536, 0, 0, 0}, {0, cs, sn, 0}, {0, -sn, cs, 0}, {0, 0, 0, 65536}}), m);
  MatrixRotateY(a, m);
  ExpectMatrixEq(Rows({{cs, 0, -sn, 0}, {0, 65536, 0, 0}, {sn, 0, cs, 0}, {0, 0, 0, 65536}}), m);
  MatrixRotateZ(a, m);
  ExpectMatrixEq(Rows({{cs, sn, 0, 0}, {-sn, cs, 0, 0}, {0, 0, 65536, 0}, {0, 0, 0, 65536}}), m);
  // Every entry is overwritten, whatever out held.
  Matrix dirty = Rows({{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}});
  MatrixRotateY(0, dirty);
  ExpectMatrixEq(id, dirty);
}

TEST(Vectors, CrossProductAndAliasing) {
  Fixed x, y, z;
  CrossProduct(65536, 0, 0, 0, 65536, 0, x, y, z);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 65536);
  CrossProduct(0, 65536, 0, 65536, 0, 0, x, y, z);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, -65536);
  // Fixed products: (0.5, 0, 0) x (0, 3, 0) = (0, 0, 1.5).
  CrossProduct(F(0.5), 0, 0, 0, F(3.0), 0, x, y, z);
  EXPECT_EQ(z, F(1.5));
  // The result may replace the first input.
  Fixed ax = 0, ay = 65536, az = 0;
  // The inputs must be read before any output is stored: if ax were already 65536 when y is
  // computed, y would come out as -1.0 instead of 0.
  CrossProduct(ax, ay, az, 0, 0, 65536, ax, ay, az);
  EXPECT_EQ(ax, 65536);
  EXPECT_EQ(ay, 0);
  EXPECT_EQ(az, 0);
}

TEST(Vectors, NormalizeTruncatesAndSkipsZeroLength) {
  Fixed x = 1, y = 2, z = 3;
  Normalize(F(3.0), F(4.0), 0, x, y, z);
  EXPECT_EQ(x, 39321);  // 0.6 is 39321.6
  EXPECT_EQ(y, 52428);  // 0.8 is 52428.8
  EXPECT_EQ(z, 0);
  // The shortest nonzero vector, one unit long, still normalizes to exactly 1.0.
  Normalize(1, 0, 0, x, y, z);
  EXPECT_EQ(x, 65536);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 0);
  // Distinct values reveal any write: a zero vector has no direction, so the outputs must keep
  // what they held.
  x = 11, y = 22, z = 33;
  Normalize(0, 0, 0, x, y, z);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 22);
  EXPECT_EQ(z, 33);
  // In place, and with a length past the Fixed range (42426.4 units).
  x = F(30000.0), y = F(-30000.0), z = 0;
  Normalize(x, y, z, x, y, z);
  EXPECT_EQ(x, 46340);
  EXPECT_EQ(y, -46340);
  EXPECT_EQ(z, 0);
  // The length exceeds what a Fixed can hold, so it is compared as a 64-bit value.
  EXPECT_EQ(VectorLength(F(30000.0), F(30000.0), 0), static_cast<int64_t>(std::sqrt(1.8e9) * 65536.0));
}

TEST(Matrices, PrintShowsFlooredIntegerParts) {
  ResetPc();
  Matrix m;
  MatrixIdentity(m);
  testing::internal::CaptureStdout();
  MatrixPrint(m);
  // The negative entries show flooring in the output: -1.5 prints as -2 and -0.25 as -1, while
  // 2.75 prints as 2.
  m.m[0][0] = F(-1.5);
  m.m[2][1] = F(2.75);
  m.m[3][3] = F(-0.25);
  MatrixPrint(m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "1  0  0  0\n0  1  0  0\n0  0  1  0\n0  0  0  1\n"
            "-2  0  0  0\n0  1  0  0\n0  2  1  0\n0  0  0  -1\n");
}

TEST(LookAt, CameraBehindTheOriginLooksAlongZ) {
  // The view direction is +z, and the two cross products turn the other axes into -x and -y. The
  // last row carries the origin's depth, 500.0.
  SetCameraLookAt(0, 0, F(-500.0), 0, 0, 0);
  ExpectMatrixEq(Rows({{-65536, 0, 0, 0}, {0, -65536, 0, 0}, {0, 0, 65536, 0}, {0, 0, F(500.0), 65536}}),
                 cameraMatrix);
  Fixed cx, cy, cz;
  CameraPoint(cameraMatrix, F(100.0), F(50.0), 0, &cx, &cy, &cz);
  EXPECT_EQ(cx, F(100.0));
  EXPECT_EQ(cy, F(-50.0));
  EXPECT_EQ(cz, F(500.0));

  SetCameraLookAt(0, 0, F(-400.0), 0, 0, 0);
  ExpectMatrixEq(Rows({{-65536, 0, 0, 0}, {0, -65536, 0, 0}, {0, 0, 65536, 0}, {0, 0, F(400.0), 65536}}),
                 cameraMatrix);
}

TEST(LookAt, OffAxisCameraPutsTheFocusOnTheViewAxis) {
  SetCameraLookAt(F(300.0), F(200.0), F(-400.0), 0, 0, 0);
  Fixed cx, cy, cz;
  CameraPoint(cameraMatrix, 0, 0, 0, &cx, &cy, &cz);
  // Rounded axes leave the focus slightly off centre, so these are tolerances, while the last
  // column must be exact.
  EXPECT_NEAR(cx / 65536.0, 0.0, 0.01);
  EXPECT_NEAR(cy / 65536.0, 0.0, 0.01);
  EXPECT_NEAR(cz / 65536.0, std::sqrt(300.0 * 300 + 200.0 * 200 + 400.0 * 400), 0.01);
  EXPECT_EQ(cameraMatrix.m[0][3], 0);
  EXPECT_EQ(cameraMatrix.m[1][3], 0);
  EXPECT_EQ(cameraMatrix.m[2][3], 0);
  EXPECT_EQ(cameraMatrix.m[3][3], 65536);
  // A point above the focus is above the view centre (smaller camera y), a
  // point at larger world x is right of it (larger camera x, mirror applied).
  Fixed ux, uy, uz, rx, ry, rz;
  CameraPoint(cameraMatrix, 0, F(10.0), 0, &ux, &uy, &uz);
  EXPECT_LT(uy, cy);
  CameraPoint(cameraMatrix, F(10.0), 0, F(-7.5), &rx, &ry, &rz);
  EXPECT_GT(rx, cx);
}

TEST(LookAt, FocusStraightAboveCollapsesTheFirstTwoColumns) {
  // The view direction equals world up, so removing its share from up leaves zero, and both axes
  // derived from it are zero too. Depth still works, as the third column is the direction itself.
  SetCameraLookAt(F(10.0), 0, F(20.0), F(10.0), F(300.0), F(20.0));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cameraMatrix.m[i][0], 0) << i;
    EXPECT_EQ(cameraMatrix.m[i][1], 0) << i;
  }
  Fixed cx, cy, cz;
  CameraPoint(cameraMatrix, F(10.0), F(100.0), F(20.0), &cx, &cy, &cz);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);
  EXPECT_EQ(cz, F(100.0));
}

TEST(LookAt, CameraOnItsFocusKeepsThePreviousMatrix) {
  SetCameraLookAt(F(300.0), F(200.0), F(-400.0), 0, 0, 0);
  // A copy is needed because the next call works on the same global. Equal points give no
  // direction, so that call must leave the matrix alone.
  const Matrix before = cameraMatrix;
  SetCameraLookAt(F(5.0), F(6.0), F(7.0), F(5.0), F(6.0), F(7.0));
  ExpectMatrixEq(before, cameraMatrix);
}

namespace {

// The look-at steps written out with plain integer and double arithmetic:
// wrapping sums, rounded products, truncated lengths and quotients.
struct Vec {
  int32_t x, y, z;
};

// Keeps the low 32 bits by going through unsigned, so 2^31 becomes INT32_MIN.
int32_t W(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t Mul(int32_t a, int32_t b) { return W((static_cast<int64_t>(a) * b + 0x8000) >> 16); }
Vec Sub(Vec a, Vec b) { return {W(int64_t{a.x} - b.x), W(int64_t{a.y} - b.y), W(int64_t{a.z} - b.z)}; }

// The grouping of the squares matters: double addition is not associative, and a changed last bit
// could shift the truncated length. That length may exceed 32 bits, so it stays in 64. A zero
// vector is returned unchanged.
Vec Norm(Vec v) {
  const double x = v.x * (1.0 / 65536.0), y = v.y * (1.0 / 65536.0), z = v.z * (1.0 / 65536.0);
  const double s = (x * x + y * y) + z * z;
  const int64_t length = static_cast<int64_t>(std::sqrt(s) * 65536.0);
  if (length == 0) return v;
  return {W(int64_t{v.x} * 65536 / length), W(int64_t{v.y} * 65536 / length),
          W(int64_t{v.z} * 65536 / length)};
}

// Both products are rounded before the subtraction, as rounding the difference once could be a
// unit off.
Vec Cross(Vec a, Vec b) {
  return {W(int64_t{Mul(a.y, b.z)} - Mul(a.z, b.y)), W(int64_t{Mul(a.z, b.x)} - Mul(a.x, b.z)),
          W(int64_t{Mul(a.x, b.y)} - Mul(a.y, b.x))};
}

// Builds the axes in a fixed order: direction d, up without its part along d, r = d x up, then u =
// d x r. That second cross product points down, so camera y grows downward. Each axis is
// normalized again, and skipping or merging a step would change the low bits.
Matrix LookAt(Vec p, Vec f) {
  const Vec d = Norm(Sub(f, p));
  Vec u = {0, 65536, 0};
  const int32_t dot = W(int64_t{Mul(u.x, d.x)} + Mul(u.y, d.y) + Mul(u.z, d.z));
  u = Norm(Sub(u, {Mul(dot, d.x), Mul(dot, d.y), Mul(dot, d.z)}));
  const Vec r = Norm(Cross(d, u));
  u = Norm(Cross(d, r));
  // The axes stand in columns because points are row vectors: multiplying by the matrix takes the
  // dot product with each axis.
  const int32_t m[4][4] = {{r.x, u.x, d.x, 0}, {r.y, u.y, d.y, 0}, {r.z, u.z, d.z, 0}, {0, 0, 0, 65536}};
  // Negating in 64 bits avoids overflow for INT32_MIN, which then wraps back to itself. The
  // translation is the left factor, so it applies before the axes.
  const int32_t t[4][4] = {{65536, 0, 0, 0},
                           {0, 65536, 0, 0},
                           {0, 0, 65536, 0},
                           {W(-int64_t{p.x}), W(-int64_t{p.y}), W(-int64_t{p.z}), 65536}};
  Matrix out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      int64_t sum = 0;
      for (int k = 0; k < 4; ++k) sum += Mul(t[i][k], m[k][j]);
      out.m[i][j] = W(sum);
    }
  return out;
}

}  // namespace

TEST(LookAt, EveryStepRoundsAsDefined) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> near(-F(600.0), F(600.0)), any(INT32_MIN, INT32_MAX);
  for (int trial = 0; trial < 3000; ++trial) {
    // Every third trial draws from the whole range, where differences and sums wrap; the others
    // stay within 600.0 of the origin.
    auto pick = [&] { return trial % 3 == 2 ? any(rng) : near(rng); };
    const Vec p = {pick(), pick(), pick()};
    Vec f = {pick(), pick(), pick()};
    // Only x and z are copied. Were y equal too, the camera would sit on its focus, where
    // SetCameraLookAt keeps its old matrix but LookAt builds one from zero axes.
    if (trial % 10 == 0) {  // straight above or below
      f.x = p.x;
      f.z = p.z;
    }
    SetCameraLookAt(p.x, p.y, p.z, f.x, f.y, f.z);
    const Matrix expected = LookAt(p, f);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        ASSERT_EQ(cameraMatrix.m[i][j], expected.m[i][j]) << "trial " << trial << " entry " << i << "," << j;
  }
}
