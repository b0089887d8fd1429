/*
 * Holds the frame state that drawing code shares, and clears or copies through it. BuildRowTable
 * must run before the window functions: until then rowOffset is all zero and every row would land
 * on the top one.
 */
#include "video/framebuffer.h"

#include <cstring>

#include "app/platform/display.h"

// Present copies a whole frame into display memory.
static_assert(FRAME_BYTES == DISPLAY_BYTES);

uint8_t backBuffer[FRAME_BYTES];
uint8_t* screen = displayMemory;
int32_t rowOffset[FRAME_HEIGHT];
int32_t clipMinX = 0, clipMinY = 0;
int32_t clipMaxX = FRAME_WIDTH, clipMaxY = FRAME_HEIGHT - 1;

namespace {

void ClearWindow(uint8_t* base) {
  // The right edge is exclusive but the bottom row is inclusive, hence no + 1 here and <= in the
  // loop.
  const size_t width = static_cast<size_t>(clipMaxX - clipMinX);
  for (int32_t y = clipMinY; y <= clipMaxY; ++y) std::memset(base + rowOffset[y] + clipMinX, 0, width);
}

}  // namespace

void BuildRowTable() {
  for (int y = 0; y < FRAME_HEIGHT; ++y) rowOffset[y] = y * FRAME_WIDTH;
}

void ClearBackBuffer() { ClearWindow(backBuffer); }

void ClearScreenWindow() { ClearWindow(screen); }

void ClearScreen() { std::memset(screen, 0, FRAME_BYTES); }

void PresentBackBuffer() {
  const size_t width = static_cast<size_t>(clipMaxX - clipMinX);
  for (int32_t y = clipMinY; y <= clipMaxY; ++y) {
    std::memcpy(screen + rowOffset[y] + clipMinX, backBuffer + rowOffset[y] + clipMinX, width);
  }
  // A present into another buffer is not a shown frame, so it is not counted.
  if (screen == displayMemory) ++displayFrames;
}

void ResetFrameBuffers() {
  BuildRowTable();
  clipMinX = 0;
  clipMinY = 0;
  clipMaxX = FRAME_WIDTH;
  clipMaxY = FRAME_HEIGHT - 1;
  screen = displayMemory;
}
