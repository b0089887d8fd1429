// Exact truncating division by small positive divisors through a table of
// reciprocals, for the rasterizers' per-row and per-edge slopes.
//
// For a divisor d in 1..RECIPROCAL_LIMIT - 1 with k = floor(log2 d), the
// shift is s = 32 + k and the multiplier m = ceil(2^s / d), so m * d = 2^s + e
// with 0 <= e < d < 2^(k + 1). For any magnitude a <= 2^31:
//   a * m / 2^s = a / d + a * e / (d * 2^s), and a * e < 2^31 * 2^(k + 1) = 2^s,
// so the error term stays below 1/d and floor(a * m / 2^s) = floor(a / d).
// a * m <= 2^31 * (2^s / d + 1) <= 2^63 + 2^31 fits in 64 unsigned bits.
// Signed dividends divide their magnitude and take the sign back, which is
// truncation toward zero, the rule of the 16.16 slopes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "math/fixed.h"

constexpr int RECIPROCAL_LIMIT = 1024;  // divisors below this use the table

namespace reciprocal_detail {

constexpr std::array<uint64_t, RECIPROCAL_LIMIT> BuildTable() {
  std::array<uint64_t, RECIPROCAL_LIMIT> table{};
  for (uint32_t d = 1; d < RECIPROCAL_LIMIT; ++d) {
    const int shift = 31 + static_cast<int>(std::bit_width(d));
    table[d] = ((uint64_t{1} << shift) + d - 1) / d;
  }
  return table;
}

inline constexpr std::array<uint64_t, RECIPROCAL_LIMIT> TABLE = BuildTable();

}  // namespace reciprocal_detail

// A divisor prepared once for several dividends (a span's du and dv).
struct Divisor {
  int32_t d;   // the divisor itself, for the fallback
  uint64_t m;  // multiplier, 0 when d lies outside the table
  int shift;   // 32 + floor(log2 d)
};

constexpr Divisor PrepareDivisor(int32_t d) {
  if (d > 0 && d < RECIPROCAL_LIMIT) {
    const int shift = 31 + static_cast<int>(std::bit_width(static_cast<uint32_t>(d)));
    return {d, reciprocal_detail::TABLE[static_cast<size_t>(d)], shift};
  }
  return {d, 0, 0};
}

// n / d truncated toward zero, exactly WrapDiv(n, d).
constexpr int32_t Divide(int32_t n, const Divisor& div) {
  if (div.m == 0) return WrapDiv(n, div.d);
  const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  const uint32_t q = static_cast<uint32_t>((magnitude * div.m) >> div.shift);
  return static_cast<int32_t>(n < 0 ? 0u - q : q);
}

constexpr int32_t DivideSmall(int32_t n, int32_t d) { return Divide(n, PrepareDivisor(d)); }
