// The power-on reset of the whole emulated PC.
#include "app/platform/pc.h"

#include "app/platform/clock.h"
#include "app/platform/console.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/notices.h"
#include "app/platform/signals.h"
#include "app/platform/vga.h"
#include "app/platform/view_input.h"

// Each part keeps its own state and resets it itself; a part added without its call here would
// carry state from one test into the next.
void ResetPc() {
  ResetDisplay();
  ResetVga();
  ResetConsole();
  ClearKeys();
  MouseReset();
  ClearNotices();
  ResetViewInput();
  ResetClock();
  ResetHost();
  ResetSignals();
}
