// The mouse driver: motion counts accumulate until read; reading zeroes them.
#pragma once

#include <cstdint>

// Zeroes the counts and the button word: also the mouse's power-on state.
void MouseReset();
void AddMouseMotion(int dx, int dy);         // counts clamp to -32768..32767
void MouseMotion(int16_t* dx, int16_t* dy);  // polls (and paces) the host first
void SetMouseButtons(uint32_t buttons);
uint32_t MouseButtons();  // bit 0: left button held
