#include "app/main_loop.h"

#include <cstdio>

#include "app/harness.h"
#include "app/platform/clock.h"
#include "render/render.h"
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
  char text[80];
  for (;;) {
    LoopInput input;
    bool last = false;
    ReadLoopInput(&input, &last);
    mouseDX = input.dx;
    mouseDY = input.dy;
    mouseButtons = input.buttons;
    ApplyLoopInput(&state, input.key, &mouseDX, &mouseDY, mouseButtons);
    RenderFrame();
    frameCount += 1.0;
    endTime = SecondsClock();
    const double rate = frameCount / DiffSeconds(endTime, startTime);
    std::snprintf(text, sizeof text, "fps=%f", rate);
    DrawText(0, 40, 15, text);
    const bool finalFrame = state.quit || last;
    if (HarnessAfterFrame(input, finalFrame) || finalFrame) break;
  }
  endTime = SecondsClock();
}
