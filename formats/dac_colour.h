// The DAC's colours in 8 bits a channel: the one widening every host shows
// them with and every image encoder writes them with, and its inverse for
// the tools that make palettes from pictures.
#pragma once

#include <cstdint>

// 6-bit DAC level (0..63) to 8 bits: the top bits repeat in the bottom, so
// 0 stays 0 and 63 becomes 255.
constexpr uint8_t WidenLevel(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// 8-bit level back to 6 bits, rounding to nearest.
constexpr uint8_t NarrowLevel(uint8_t c) { return static_cast<uint8_t>((c * 63 + 127) / 255); }

struct DacRgb {
  uint8_t red, green, blue;  // 0..255
};

// Entry entry (0..255) of a block of DAC levels (768 bytes: red, green, blue
// per entry, 0..63; the bits above the six are ignored, as the DAC ignores
// them), widened.
constexpr DacRgb DacColour(const uint8_t* levels6, int entry) {
  return {WidenLevel(levels6[3 * entry] & 63), WidenLevel(levels6[3 * entry + 1] & 63),
          WidenLevel(levels6[3 * entry + 2] & 63)};
}
