// The viewing geometry: where the near plane lies and how camera space maps
// to screen pixels. Constants only, in plain integer types, so programs
// outside the engine can share them.
#pragma once

#include <cstdint>

constexpr int32_t NEAR_Z = 0x1000000;              // 16.16, 256.0
constexpr int SCREEN_CENTER_X = 160;               // column of the view axis
constexpr int SCREEN_CENTER_Y = 100;               // row of the view axis
constexpr int32_t PROJECTION_SCALE_X = 0x1000000;  // 16.16, 256.0 pixels per unit of x/z
constexpr int32_t PROJECTION_SCALE_Y = 0xD5551D;   // 16.16, ~213.3325 pixels per unit of y/z
