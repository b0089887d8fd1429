// Exact truncating division by small positive divisors through a table of
// reciprocals, for the band fills' per-row and per-edge slopes.
//
// For a divisor d in 1..RECIPROCAL_LIMIT - 1 the table holds r, the double
// nearest 1/d times (1 + 2^-45), so r = (1/d)(1 + e) with
// 2^-46 <= e <= 2^-44. For any int32 n with q = n / d (real), the rounded
// product c = n * r lies between q and q + |q| * 2^-43.9 on q's side of
// zero: the error of the product's rounding (2^-53) is smaller than e, and
// |q| <= 2^31. A q that is not whole has a fractional part of at least 1/d >
// 2^-10 from the next whole number, far more than 2^31 * 2^-43.9 = 2^-12.9,
// so truncating c gives exactly the truncated quotient, the rule of the
// 16.16 slopes.
// tests/test_fast_path.cpp (ReciprocalDivisionIsExactOverTheWholeTable)
// checks every divisor of the table against WrapDiv. Internal to render/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "math/fixed.h"

constexpr int RECIPROCAL_LIMIT = 1024;  // divisors below this use the table

namespace reciprocal_detail {

constexpr std::array<double, RECIPROCAL_LIMIT> BuildTable() {
  std::array<double, RECIPROCAL_LIMIT> table{};
  for (int d = 1; d < RECIPROCAL_LIMIT; ++d) table[d] = (1.0 / d) * (1.0 + 0x1p-45);
  return table;
}

inline constexpr std::array<double, RECIPROCAL_LIMIT> TABLE = BuildTable();

}  // namespace reciprocal_detail

// A divisor prepared once for several dividends (a span's du and dv).
struct Divisor {
  int32_t d;  // the divisor itself, for the fallback
  double r;   // its reciprocal from the table, 0 when d lies outside it
};

constexpr Divisor PrepareDivisor(int32_t d) {
  if (d > 0 && d < RECIPROCAL_LIMIT) return {d, reciprocal_detail::TABLE[static_cast<size_t>(d)]};
  return {d, 0.0};
}

// n / d truncated toward zero, exactly WrapDiv(n, d).
constexpr int32_t Divide(int32_t n, const Divisor& div) {
  // The same test as PrepareDivisor's, so that the two fold into one.
  if (div.d <= 0 || div.d >= RECIPROCAL_LIMIT) return WrapDiv(n, div.d);
  return static_cast<int32_t>(static_cast<double>(n) * div.r);
}

// n / d truncated toward zero for a divisor known to lie in
// 1..RECIPROCAL_LIMIT - 1.
constexpr int32_t DivideInTable(int32_t n, int32_t d) {
  return static_cast<int32_t>(static_cast<double>(n) * reciprocal_detail::TABLE[static_cast<size_t>(d)]);
}

constexpr int32_t DivideSmall(int32_t n, int32_t d) { return Divide(n, PrepareDivisor(d)); }
