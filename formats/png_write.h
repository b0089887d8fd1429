// Indexed PNG encoder of a 6-bit-DAC image, and an RGBA one. Files of it:
// files/image_output.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/byte_sink.h"
#include "formats/dac_colour.h"  // the widening of its palette

// Encodes width x height palette indices (row-major, top row first) as an
// 8-bit indexed PNG whose 256 colours are the 6-bit levels (768 bytes of
// red, green, blue) widened by DacColour, handing the bytes to sink. False when the sink or
// the encoder fails.
bool EncodeIndexedPng(ByteSink sink, void* context, const uint8_t* pixels, int width, int height,
                      const uint8_t* levels6);

// Encodes width x height pixels of red, green, blue and alpha (straight,
// not premultiplied; 8 bits each, row-major, top row first) as an 8-bit
// RGBA PNG, handing the bytes to sink. False when the sink or the encoder
// fails.
bool EncodeRgbaPng(ByteSink sink, void* context, const uint8_t* rgba, int width, int height);
