// Indexed PNG encoder of a 6-bit-DAC image, an RGBA one, and the level widening used
// wherever colours leave the DAC. Files of it: files/image_output.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/byte_sink.h"

// 6-bit DAC level (0..63) to 8 bits: the top bits repeat in the bottom.
constexpr uint8_t WidenLevel(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// 8-bit level back to 6 bits, rounding to nearest.
constexpr uint8_t NarrowLevel(uint8_t c) { return static_cast<uint8_t>((c * 63 + 127) / 255); }

// Encodes width x height palette indices (row-major, top row first) as an
// 8-bit indexed PNG whose 256 colours are the widened 6-bit levels (768 bytes
// of red, green, blue), handing the bytes to sink. False when the sink or
// the encoder fails.
bool EncodeIndexedPng(ByteSink sink, void* context, const uint8_t* pixels, int width, int height,
                      const uint8_t* levels6);

// Encodes width x height pixels of red, green, blue and alpha (straight,
// not premultiplied; 8 bits each, row-major, top row first) as an 8-bit
// RGBA PNG, handing the bytes to sink. False when the sink or the encoder
// fails.
bool EncodeRgbaPng(ByteSink sink, void* context, const uint8_t* rgba, int width, int height);
