// The texture and palette files: bitmap.raw holds one screen of palette
// indices (320 x 200, top row first); bitmap.pal 256 entries of red, green,
// blue, each a 6-bit DAC level 0..63.
#pragma once

#include <cstdint>

#include "formats/screen.h"

constexpr int IMAGE_WIDTH = SCREEN_WIDTH;
constexpr int IMAGE_HEIGHT = SCREEN_HEIGHT;
constexpr int IMAGE_BYTES = IMAGE_WIDTH * IMAGE_HEIGHT;
constexpr int PALETTE_ENTRIES = 256;
constexpr int PALETTE_BYTES = PALETTE_ENTRIES * 3;
static_assert(IMAGE_BYTES == SCREEN_BYTES && PALETTE_BYTES == 768);

// Entries with a fixed meaning: the colour every frame is cleared to, and
// the colours of the status text (the polygon count in cyan, the camera,
// focus and frame-rate lines in white).
constexpr int CLEAR_INDEX = 0;
constexpr int TEXT_CYAN_INDEX = 3;
constexpr int TEXT_WHITE_INDEX = 15;

constexpr uint8_t CLEAR_LEVELS[3] = {0, 0, 0};
constexpr uint8_t TEXT_CYAN_LEVELS[3] = {0, 63, 63};
constexpr uint8_t TEXT_WHITE_LEVELS[3] = {63, 63, 63};
