// The mouse driver's counters and button word.
#include "app/platform/mouse.h"

#include "app/platform/host.h"

namespace {

struct MouseState {
  int32_t countX, countY;  // -32768..32767 each
  uint32_t buttons;
};
MouseState mouse = {};

int16_t ClampCount(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

}  // namespace

void MouseReset() { mouse = {}; }

// Clamping after each addition makes the counts saturate instead of wrapping: 32760 plus 10
// becomes 32767.
void AddMouseMotion(int dx, int dy) {
  mouse.countX = ClampCount(mouse.countX + dx);
  mouse.countY = ClampCount(mouse.countY + dy);
}

void MouseMotion(int16_t* dx, int16_t* dy) {
  // Polling and pacing can both bring in new motion, so they run before the counts are copied and
  // zeroed; otherwise that motion would wait for the next reading.
  PollHost();
  if (activeHost->pace) activeHost->pace();
  *dx = static_cast<int16_t>(mouse.countX);
  *dy = static_cast<int16_t>(mouse.countY);
  mouse.countX = mouse.countY = 0;
}

void SetMouseButtons(uint32_t buttons) { mouse.buttons = buttons; }

uint32_t MouseButtons() { return mouse.buttons; }
