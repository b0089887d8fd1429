#include "app/main_loop.h"

#include <cstdio>

#include "app/harness.h"
#include "app/platform/clock.h"
#include "app/turntable.h"
#include "render/render.h"
#include "scene/scene.h"
#include "video/font.h"

int64_t startTime = 0;
int64_t endTime = 0;
double frameCount = 0.0;
int16_t mouseDX = 0, mouseDY = 0;
uint32_t mouseButtons = 0;

int WrapAngle(int angle) {
  if (angle < 0) angle = 1023;
  if (angle >= 1024) angle = 0;
  return angle;
}

void ResetMainLoop() {
  startTime = endTime = 0;
  frameCount = 0.0;
  mouseDX = mouseDY = 0;
  mouseButtons = 0;
}

void MainLoop() {
  startTime = SecondsClock();
  frameCount = 0.0;
  int selected = 0;
  bool quit = false;
  bool keyFlag = false;
  int ax = 0, ay = 0, az = 0;
  if (objectCount > 0) {
    ax = objects[0].angleX;
    ay = objects[0].angleY;
    az = objects[0].angleZ;
  }
  char text[80];
  for (;;) {
    LoopInput input;
    bool last = false;
    ReadLoopInput(&input, &last);
    if (input.key >= 0) {
      int code = input.key;
      if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
      keyFlag = true;
      switch (code) {
        case 27:
          quit = true;
          break;
        case '2':
          cameraY = WrapSub(cameraY, CAMERA_STEP);
          break;
        case '3':
          cameraZ = WrapSub(cameraZ, CAMERA_STEP);
          break;
        case '4':
          cameraX = WrapAdd(cameraX, CAMERA_STEP);
          break;
        case '6':
          cameraX = WrapSub(cameraX, CAMERA_STEP);
          break;
        case '8':
          cameraY = WrapAdd(cameraY, CAMERA_STEP);
          break;
        case '9':
          cameraZ = WrapAdd(cameraZ, CAMERA_STEP);
          break;
        default:
          if (code >= 'A' && code <= 'N' && code - 'A' < objectCount) selected = code - 'A';
          break;
      }
    }
    mouseDX = input.dx;
    mouseDY = input.dy;
    mouseButtons = input.buttons;
    if (keyFlag) {
      mouseDX = 0;
      mouseDY = 0;
      keyFlag = false;
    }
    const int hx = static_cast<int32_t>(mouseDX) >> 1;
    const int hy = static_cast<int32_t>(mouseDY) >> 1;
    if (mouseButtons & 1) az += hy;
    ax += hy;
    ay += hx;
    ax = WrapAngle(ax);
    ay = WrapAngle(ay);
    az = WrapAngle(az);
    if (selected < objectCount) {
      objects[selected].angleX = ax;
      objects[selected].angleY = ay;
      objects[selected].angleZ = az;
    }
    PoseTurntable();
    RenderFrame();
    frameCount += 1.0;
    endTime = SecondsClock();
    const double rate = frameCount / DiffSeconds(endTime, startTime);
    std::snprintf(text, sizeof text, "fps=%f", rate);
    DrawText(0, 40, 15, text);
    const bool finalFrame = quit || last;
    if (HarnessAfterFrame(input, finalFrame) || finalFrame) break;
  }
  endTime = SecondsClock();
}
