// Single-colour lines into the frame at screen, both end points included.
// The major axis steps by one pixel; the minor coordinate is carried in
// 16.16 and floored. |x2 - x1| and |y2 - y1| must stay below 32768.
#pragma once

#include <cstdint>

// Every pixel of the line; the caller keeps it inside the frame (pixels
// outside the 320x200 frame are skipped rather than written out of bounds).
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour);
// Only the pixels inside the clip window.
void DrawLineClipped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour);
