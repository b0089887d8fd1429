/*
 * Supplies the 16.16 matrix and vector arithmetic behind the camera and the rotations. Matrix
 * products and sums stay in wrapping fixed-point integers, while vector lengths go through
 * doubles. Normalize divides by VectorLength's 64-bit result, and the rotations read sine and
 * cosine from tables that must already be filled.
 */
#include "math/matrix.h"

#include <cmath>
#include <cstring>

#include "app/platform/console.h"
#include "math/trig.h"

void MatrixIdentity(Matrix& m) {
  std::memset(&m, 0, sizeof m);
  for (int i = 0; i < 4; ++i) m.m[i][i] = FIXED_ONE;
}

namespace {

// Column 3 is (0, 0, 0, 1): every matrix the pipeline builds has this form.
bool IsAffine(const Matrix& m) {
  return m.m[0][3] == 0 && m.m[1][3] == 0 && m.m[2][3] == 0 && m.m[3][3] == FIXED_ONE;
}

}  // namespace

void MatrixMultiply(const Matrix& a, const Matrix& b, Matrix& out) {
  // Both must have the form: a's column 3 keeps b's row 3 out of output rows 0 to 2, and b's
  // column 3 fixes that of the output.
  if (IsAffine(a) && IsAffine(b)) {
    // The same sums without the terms that are Fixed products with 0 (which
    // are exactly 0) or with one (which return the other operand).
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) {
        Fixed sum = WrapAdd(WrapAdd(FixedMul(a.m[i][0], b.m[0][j]), FixedMul(a.m[i][1], b.m[1][j])),
                            FixedMul(a.m[i][2], b.m[2][j]));
        out.m[i][j] = i == 3 ? WrapAdd(sum, b.m[3][j]) : sum;
      }
      out.m[i][3] = i == 3 ? FIXED_ONE : 0;
    }
    return;
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      Fixed sum = 0;
      for (int k = 0; k < 4; ++k) sum = WrapAdd(sum, FixedMul(a.m[i][k], b.m[k][j]));
      out.m[i][j] = sum;
    }
  }
}

void MatrixAdd(const Matrix& a, const Matrix& b, Matrix& out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = WrapAdd(a.m[i][j], b.m[i][j]);
}

void MatrixSubtract(const Matrix& a, const Matrix& b, Matrix& out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = WrapSub(a.m[i][j], b.m[i][j]);
}

void MatrixPrint(const Matrix& m) {
  for (int i = 0; i < 4; ++i) {
    // The integer part is floored, so -0.5 prints as -1.
    ConsolePrintf("%i  %i  %i  %i\n", FixedInt(m.m[i][0]), FixedInt(m.m[i][1]), FixedInt(m.m[i][2]),
                  FixedInt(m.m[i][3]));
  }
}

// Row i is where axis i lands: at angle 256, a quarter turn, cs is 0 and sn is one, so +y goes to
// +z.
void MatrixRotateX(int angle, Matrix& out) {
  Fixed cs = cosTable[angle], sn = sinTable[angle];
  out = {{{FIXED_ONE, 0, 0, 0}, {0, cs, sn, 0}, {0, WrapNeg(sn), cs, 0}, {0, 0, 0, FIXED_ONE}}};
}

// Here a quarter turn takes +z to +x.
void MatrixRotateY(int angle, Matrix& out) {
  Fixed cs = cosTable[angle], sn = sinTable[angle];
  out = {{{cs, 0, WrapNeg(sn), 0}, {0, FIXED_ONE, 0, 0}, {sn, 0, cs, 0}, {0, 0, 0, FIXED_ONE}}};
}

void MatrixRotateZ(int angle, Matrix& out) {
  Fixed cs = cosTable[angle], sn = sinTable[angle];
  out = {{{cs, sn, 0, 0}, {WrapNeg(sn), cs, 0, 0}, {0, 0, FIXED_ONE, 0}, {0, 0, 0, FIXED_ONE}}};
}

void CrossProduct(Fixed ax, Fixed ay, Fixed az, Fixed bx, Fixed by, Fixed bz, Fixed& outX, Fixed& outY,
                  Fixed& outZ) {
  Fixed x = WrapSub(FixedMul(ay, bz), FixedMul(az, by));
  Fixed y = WrapSub(FixedMul(az, bx), FixedMul(ax, bz));
  Fixed z = WrapSub(FixedMul(ax, by), FixedMul(ay, bx));
  outX = x;
  outY = y;
  outZ = z;
}

int64_t VectorLength(Fixed x, Fixed y, Fixed z) {
  double rx = static_cast<double>(x) * (1.0 / 65536.0);
  double ry = static_cast<double>(y) * (1.0 / 65536.0);
  double rz = static_cast<double>(z) * (1.0 / 65536.0);
  double s = (rx * rx + ry * ry) + rz * rz;
  return static_cast<int64_t>(std::sqrt(s) * 65536.0);
}

void Normalize(Fixed x, Fixed y, Fixed z, Fixed& outX, Fixed& outY, Fixed& outZ) {
  int64_t length = VectorLength(x, y, z);
  // Only the zero vector stops here, since a single stored unit already has length 1.
  if (length == 0) return;
  // No component exceeds the length, so every quotient fits in a Fixed.
  outX = Low32(static_cast<int64_t>(x) * 65536 / length);
  // x, y and z are copies, so writing outX over the caller's x leaves the other quotients intact.
  // (3.0, 4.0, 0) has length 327680 and gives 39321, 52428 and 0, truncated.
  outY = Low32(static_cast<int64_t>(y) * 65536 / length);
  outZ = Low32(static_cast<int64_t>(z) * 65536 / length);
}
