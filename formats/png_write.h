// Indexed PNG output of a 6-bit-DAC image, and the level widening used
// wherever colours leave the DAC.
#pragma once

#include <cstddef>
#include <cstdint>

// 6-bit DAC level (0..63) to 8 bits: the top bits repeat in the bottom.
constexpr uint8_t WidenLevel(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// 8-bit level back to 6 bits, rounding to nearest.
constexpr uint8_t NarrowLevel(uint8_t c) { return static_cast<uint8_t>((c * 63 + 127) / 255); }

// Receives the encoded bytes in order; false stops the encoder.
using PngSink = bool (*)(void* context, const void* data, size_t size);

// Encodes width x height palette indices (row-major, top row first) as an
// 8-bit indexed PNG whose 256 colours are the widened 6-bit levels (768 bytes
// of red, green, blue), handing the bytes to sink. False when the sink or
// the encoder fails.
bool EncodeIndexedPng(PngSink sink, void* context, const uint8_t* pixels, int width, int height,
                      const uint8_t* levels6);

// Encodes into path through the safe output writer (formats/output.h), so
// no half-written file is left. On failure returns false with "path: reason".
bool WriteIndexedPng(const char* path, const uint8_t* pixels, int width, int height, const uint8_t* levels6,
                     char* error, int errorSize);
