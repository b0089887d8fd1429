// Baked flat shading: each triangle's colour byte is a Lambert term of its
// face normal against one fixed light, quantised into a ramp of palette
// entries (dark to light). Also the shade palette the world maker writes:
// the sixteen base colours, then one ramp per hue.
#pragma once

#include <array>
#include <cstdint>

#include "formats/bitmap_format.h"

// Palette entries first .. first + count - 1, darkest first.
struct ShadeRamp {
  int first = 0;
  int count = 0;
};

// Direction towards the light in file words (w0, w1, w2), unit length: in
// world axes (-1, 2, -2) / 3, that is from above and in front of the model
// (the default camera's side), a little to its left, so that most faces the
// camera sees are lit and the left and right sides differ.
constexpr double LIGHT_FILE[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};

// Lambert term 0..1 of the triangle a, b, c (file axes, any unit): the
// cosine between its drawn side's normal (b - a) x (c - a) and the light,
// 0 when that side looks away from the light or the triangle has no area.
double LambertTerm(const std::array<double, 3>& a, const std::array<double, 3>& b,
                   const std::array<double, 3>& c);

// The ramp entry for a Lambert term: 0 gives the first, 1 the last.
uint8_t ShadeIndex(const ShadeRamp& ramp, double lambert);

// Hues of the shade palette, in palette order.
enum class Hue { Grey, Red, Orange, Yellow, Green, Cyan, Blue, Magenta };
constexpr int HUE_COUNT = 8;
constexpr int SHADE_FIRST = 16;   // first entry of the grey ramp
constexpr int SHADE_LEVELS = 30;  // entries per hue
static_assert(SHADE_FIRST + HUE_COUNT * SHADE_LEVELS == 256, "the hue ramps fill the palette");

// The shade palette's ramp of a hue.
ShadeRamp HueRamp(Hue hue);

// The hue of a colour (red, green, blue 0..1): grey when it is barely
// coloured, otherwise the nearest of the seven others round the colour wheel.
Hue NearestHue(double red, double green, double blue);

// Share of a colour's full light (linear) that a face of this Lambert term
// gets: from the ambient share at 0 to all of it at 1.
double ShadeLight(double lambert);

// Writes a hue's shades into ramp's entries (6-bit levels), dim to full.
void FillRamp(uint8_t* palette, Hue hue, const ShadeRamp& ramp);

// Writes the sixteen base colours into entries 0..15 (0 black, 3 the bright
// cyan and 15 the white of the status text), as 6-bit levels.
void FillBaseColours(uint8_t* palette);

// The shade palette: the base colours, then HUE_COUNT ramps of SHADE_LEVELS
// entries from a dim to the full colour (6-bit levels).
std::array<uint8_t, PALETTE_BYTES> MakeShadePalette();
