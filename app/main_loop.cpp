#include "app/main_loop.h"

#include <cstdio>

#include "app/harness.h"
#include "app/overlay.h"
#include "app/platform/clock.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/notices.h"
#include "app/turntable.h"
#include "render/render.h"
#include "scene/scene.h"
#include "video/font.h"

int64_t startTime = 0;
int64_t endTime = 0;
double frameCount = 0.0;
int16_t mouseDX = 0, mouseDY = 0;
uint32_t mouseButtons = 0;

void ResetMainLoop() {
  startTime = endTime = 0;
  frameCount = 0.0;
  mouseDX = mouseDY = 0;
  mouseButtons = 0;
}

void MainLoop() {
  startTime = SecondsClock();
  frameCount = 0.0;
  LoopState state = StartLoopState();
  bool extended = false;  // the previous key was 0, the first code of an extended key
  bool help = false;      // the help is drawn over the display
  char text[80];
  for (;;) {
    LoopInput input;
    bool last = false;
    ReadLoopInput(&input, &last);
    mouseDX = input.dx;
    mouseDY = input.dy;
    mouseButtons = input.buttons;
    CameraMoves moves = input.moves;
    ApplyLoopInput(&state, input.key, &mouseDX, &mouseDY, mouseButtons, &moves);
    if (input.key >= 0) {
      // The viewer's own uses of keys the key table leaves without an action.
      const int code = input.key >= 'a' && input.key <= 'z' ? input.key - ('a' - 'A') : input.key;
      if (code == HELP_KEY && !extended) help = !help;     // ?, not F5 after an extended prefix
      if (code == F1_SCAN_CODE && extended) help = !help;  // F1 after an extended prefix, not ;
      if (code >= 'A' && code <= 'N' && code - 'A' < objectCount)
        PostNotice("object %d selected: %s", state.selected, objects[state.selected].name);
      if (code == RESET_KEY) PostNotice("view reset");
      extended = code == 0;
    }
    PoseTurntable();
    RenderFrame();
    frameCount += 1.0;
    endTime = SecondsClock();
    const double rate = frameCount / DiffSeconds(endTime, startTime);
    std::snprintf(text, sizeof text, "fps=%f", rate);
    DrawText(0, 40, 15, text);
    // The help and the notices, for a host someone looks at.
    if (activeHost->canDeliverKeys) {
      ComposeOverlays(help, ClockNanos());
    } else {
      displayOverlaid = false;
    }
    const bool finalFrame = state.quit || last;
    if (HarnessAfterFrame(input, finalFrame) || finalFrame) break;
  }
  endTime = SecondsClock();
}
