#include "tools/shade.h"

#include <algorithm>
#include <cmath>

namespace {

// The classic sixteen colours in 6-bit levels; 0, 3 and 15 are then set
// from the reserved entries (3 a brighter cyan than the classic one, so
// that the polygon count stays readable).
constexpr uint8_t BASE_COLOURS[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                         {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                         {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                         {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Full colour of each hue in linear light 0..1, in Hue order.
constexpr double HUE_COLOURS[HUE_COUNT][3] = {{0.70, 0.68, 0.64}, {0.80, 0.07, 0.05}, {0.85, 0.30, 0.03},
                                              {0.80, 0.65, 0.05}, {0.10, 0.55, 0.08}, {0.06, 0.55, 0.65},
                                              {0.08, 0.18, 0.80}, {0.62, 0.10, 0.62}};

// Angle of each coloured hue round the colour wheel, degrees (Grey has none).
constexpr double HUE_ANGLES[HUE_COUNT] = {0, 0, 30, 60, 120, 180, 240, 300};

// Share of the full colour that a face turned away from the light keeps,
// so that it still stands out from the black background.
constexpr double AMBIENT = 0.12;

}  // namespace

double LambertTerm(const std::array<double, 3>& a, const std::array<double, 3>& b,
                   const std::array<double, 3>& c) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = b[k] - a[k];
    v[k] = c[k] - a[k];
  }
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0)) return 0;
  double cosine = (n[0] * LIGHT_FILE[0] + n[1] * LIGHT_FILE[1] + n[2] * LIGHT_FILE[2]) / length;
  return std::clamp(cosine, 0.0, 1.0);
}

uint8_t ShadeIndex(const ShadeRamp& ramp, double lambert) {
  long step = std::lround(std::clamp(lambert, 0.0, 1.0) * (ramp.count - 1));
  return static_cast<uint8_t>(ramp.first + step);
}

ShadeRamp HueRamp(Hue hue) { return {SHADE_FIRST + static_cast<int>(hue) * SHADE_LEVELS, SHADE_LEVELS}; }

Hue NearestHue(double red, double green, double blue) {
  double hi = std::max({red, green, blue}), lo = std::min({red, green, blue});
  if (hi < 0.08 || (hi - lo) < 0.25 * hi) return Hue::Grey;
  double d = hi - lo, angle;
  if (hi == red)
    angle = 60 * std::fmod((green - blue) / d + 6, 6);
  else if (hi == green)
    angle = 60 * ((blue - red) / d + 2);
  else
    angle = 60 * ((red - green) / d + 4);
  Hue best = Hue::Red;
  double bestDistance = 360;
  for (int h = 1; h < HUE_COUNT; ++h) {
    double distance = std::fabs(angle - HUE_ANGLES[h]);
    distance = std::min(distance, 360 - distance);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<Hue>(h);
    }
  }
  return best;
}

void FillBaseColours(uint8_t* palette) {
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) palette[3 * i + c] = BASE_COLOURS[i][c];
  for (int c = 0; c < 3; ++c) {
    palette[3 * CLEAR_INDEX + c] = CLEAR_LEVELS[c];
    palette[3 * TEXT_CYAN_INDEX + c] = TEXT_CYAN_LEVELS[c];
    palette[3 * TEXT_WHITE_INDEX + c] = TEXT_WHITE_LEVELS[c];
  }
}

double ShadeLight(double lambert) { return AMBIENT + (1 - AMBIENT) * std::clamp(lambert, 0.0, 1.0); }

void FillRamp(uint8_t* palette, Hue hue, const ShadeRamp& ramp) {
  const int h = static_cast<int>(hue);
  for (int i = 0; i < ramp.count; ++i) {
    // Linear light from AMBIENT to 1 of the full colour, then the display's
    // gamma of 2.2, so that equal Lambert steps look like equal steps.
    double light = ramp.count > 1 ? AMBIENT + (1 - AMBIENT) * i / (ramp.count - 1) : 1.0;
    for (int c = 0; c < 3; ++c) {
      double level = std::pow(light * HUE_COLOURS[h][c], 1 / 2.2);
      palette[static_cast<size_t>(3 * (ramp.first + i) + c)] = static_cast<uint8_t>(std::lround(level * 63));
    }
  }
}

std::array<uint8_t, PALETTE_BYTES> MakeShadePalette() {
  std::array<uint8_t, PALETTE_BYTES> palette{};
  FillBaseColours(palette.data());
  for (int h = 0; h < HUE_COUNT; ++h)
    FillRamp(palette.data(), static_cast<Hue>(h), HueRamp(static_cast<Hue>(h)));
  return palette;
}
