// Fixed-point and exact integer helpers: the 16.16 format and its rounding,
// and 32-bit wrapping arithmetic written so that it is defined behaviour.
//
// Fixed: signed 32-bit, value = stored / 65536, range -32768.0 .. 32767.99998.
// Product: exact 64-bit product, + 0x8000, arithmetic shift right 16, low
//   32 bits kept (rounds to nearest, halves toward +inf; wraps on overflow).
// Quotient: (a << 16) / b in 64 bits, truncating toward zero; callers keep
//   b != 0 and the result below 32768.0 in magnitude.
// Integer part: arithmetic shift right by 16 (rounds toward minus infinity).
#pragma once

#include <cstdint>

using Fixed = int32_t;

constexpr Fixed FIXED_ONE = 65536;

// Low 32 bits of a 64-bit value as a signed 32-bit integer (two's complement).
constexpr int32_t Low32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

constexpr int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
constexpr int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// a << s within 32 bits, bits shifted out are lost (0 <= s < 32).
constexpr int32_t WrapShl(int32_t a, int s) { return static_cast<int32_t>(static_cast<uint32_t>(a) << s); }

// Arithmetic shift right; C++20 defines >> on negative values as flooring.
constexpr int32_t Sar(int32_t a, int s) { return a >> s; }

// Integer part of a Fixed, rounding toward minus infinity.
constexpr int32_t FixedInt(Fixed a) { return a >> 16; }

constexpr Fixed FixedMul(Fixed a, Fixed b) { return Low32((static_cast<int64_t>(a) * b + 0x8000) >> 16); }

// Quotient of a by b (b != 0). The 64-bit quotient is cut to 32 bits, which
// only matters when a caller breaks the magnitude rule.
constexpr Fixed FixedDiv(Fixed a, Fixed b) { return Low32((static_cast<int64_t>(a) * 65536) / b); }

// Truncating 32-bit division that is defined for every input: b == 0 gives 0
// and INT32_MIN / -1 wraps to INT32_MIN. Used by the 16.16 slopes, whose
// callers never divide by 0; the guard only keeps absurd input defined.
constexpr int32_t WrapDiv(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return WrapNeg(a);
  return a / b;
}

// floor(sqrt(n)), exact for every 64-bit n: the bit-by-bit method, so it
// is the same on every platform (and usable in constant tables).
constexpr uint32_t IntegerSqrt(uint64_t n) {
  uint64_t root = 0, bit = uint64_t{1} << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<uint32_t>(root);
}
