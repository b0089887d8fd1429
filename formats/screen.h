// The display's geometry: 320 x 200 pixels of one palette index each, top
// row first, 320 bytes a row. Every frame, display and texture size derives
// from these.
#pragma once

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int SCREEN_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT;
static_assert(SCREEN_BYTES == 64000);
