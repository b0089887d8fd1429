// Animated GIF output of 8-bit indexed frames over a 6-bit DAC palette.
// Nothing is quantised: each frame's 256 colours are its DAC levels widened
// to 8 bits (DacColour, formats/dac_colour.h), the palette indices are written as they are.
//
// Frames are encoded into memory as they come; GifEnd hands the whole
// stream to a sink in one go (a file: files/image_output.h). Each frame after the first is
// stored as the smallest rectangle that differs from the frame before it
// (left in place, no transparency), and the animation loops forever.
#pragma once

#include <cstdint>

#include "formats/byte_sink.h"

struct GifAnimation;  // one animation being encoded; owned by its caller

constexpr int GIF_MAX_DELAY = 65535;  // centiseconds, the format's 16-bit field

// A new animation of width x height frames; nullptr with a reason when out
// of memory.
GifAnimation* GifBegin(int width, int height, char* error, int errorSize);

// Appends a frame: width x height palette indices (row-major, top row
// first), its 256 colours as 768 DAC levels (red, green, blue, 0..63) and
// how long it shows in centiseconds (0..GIF_MAX_DELAY). The caller's blocks
// may go away afterwards. False with a reason when the encoder fails.
bool GifAddFrame(GifAnimation* gif, const uint8_t* pixels, const uint8_t* levels6, int delayCentiseconds,
                 char* error, int errorSize);

// Ends the animation, hands its bytes to sink in order and frees gif. False
// with a reason ("no frames to write", "cannot write GIF: ...") when the
// encoder fails, or when the sink refuses (the sink knows why).
bool GifEnd(GifAnimation* gif, ByteSink sink, void* context, char* error, int errorSize);

// Frees an animation without writing it.
void GifDiscard(GifAnimation* gif);
