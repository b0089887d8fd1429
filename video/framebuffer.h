// Frame buffers, the row table and the clip window.
//
// A frame is 320 x 200 palette indices, top row first, 320 bytes a row;
// pixel (x, y) is at base + rowOffset[y] + x. The clip window is
// clipMinX <= x < clipMaxX and clipMinY <= y <= clipMaxY (note the two
// senses); users keep 0 <= clipMinX <= clipMaxX <= 320, 0 <= clipMinY and
// clipMaxY <= 199.
#pragma once

#include <cstdint>

#include "formats/screen.h"

constexpr int FRAME_WIDTH = SCREEN_WIDTH;
constexpr int FRAME_HEIGHT = SCREEN_HEIGHT;
constexpr int FRAME_BYTES = FRAME_WIDTH * FRAME_HEIGHT;
static_assert(FRAME_BYTES == SCREEN_BYTES);

extern uint8_t backBuffer[FRAME_BYTES];  // the off-screen frame
extern uint8_t* screen;  // target of text, lines, clears and present; display memory between frames
extern int32_t rowOffset[FRAME_HEIGHT];  // y * 320 once BuildRowTable ran
extern int32_t clipMinX, clipMinY;       // first column and row inside (initially 0, 0)
extern int32_t clipMaxX, clipMaxY;       // column just past, last row inside (initially 320, 199)

void BuildRowTable();
void ClearBackBuffer();    // the clip window of backBuffer to 0
void ClearScreenWindow();  // the clip window of the frame at screen to 0
void ClearScreen();        // all 64000 bytes at screen to 0
// The clip window of backBuffer to the same pixels at screen; counts a frame
// in displayFrames when screen is display memory.
void PresentBackBuffer();

// Start state (tests): the row table built, the clip window the whole frame,
// screen at display memory. The back buffer keeps its pixels.
void ResetFrameBuffers();
