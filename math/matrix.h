// 4x4 Fixed matrices and 3-component vector operations.
//
// Points are row vectors: (x, y, z, 1) x M, translation in row 3, and A x B
// applies A first. Every product term is a Fixed product rounded on its own;
// sums wrap in 32 bits with no wider accumulator.
#pragma once

#include <cstdint>

#include "math/fixed.h"

struct Matrix {
  Fixed m[4][4];  // m[row][column], 16.16
};

void MatrixIdentity(Matrix& m);
void MatrixMultiply(const Matrix& a, const Matrix& b, Matrix& out);  // out = a x b; out is neither a nor b
void MatrixAdd(const Matrix& a, const Matrix& b, Matrix& out);       // entry by entry, wrapping
void MatrixSubtract(const Matrix& a, const Matrix& b, Matrix& out);
void MatrixPrint(const Matrix& m);           // integer parts, "%i  %i  %i  %i\n" per row, to the console
void MatrixRotateX(int angle, Matrix& out);  // angle index 0..1023
void MatrixRotateY(int angle, Matrix& out);
void MatrixRotateZ(int angle, Matrix& out);

// out = a x b with Fixed products and wrapping differences; outputs may alias inputs.
void CrossProduct(Fixed ax, Fixed ay, Fixed az, Fixed bx, Fixed by, Fixed bz, Fixed& outX, Fixed& outY,
                  Fixed& outZ);

// Length as a Fixed, truncated: trunc(sqrt((x^2 + y^2) + z^2) * 65536) from
// doubles. Held in 64 bits, since a long vector's length exceeds a Fixed.
int64_t VectorLength(Fixed x, Fixed y, Fixed z);

// Scales the vector to length one (Fixed quotients by VectorLength); writes
// nothing when the length is 0. Outputs may alias inputs.
void Normalize(Fixed x, Fixed y, Fixed z, Fixed& outX, Fixed& outY, Fixed& outZ);
