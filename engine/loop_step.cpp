#include "engine/loop_step.h"

#include "scene/scene.h"

LoopState StartLoopState() {
  LoopState state = {0, 0, 0, 0, false};
  if (objectCount > 0) {
    state.ax = objects[0].angleX;
    state.ay = objects[0].angleY;
    state.az = objects[0].angleZ;
  }
  return state;
}

int WrapAngle(int angle) {
  if (angle < 0) angle = 1023;
  if (angle >= 1024) angle = 0;
  return angle;
}

void ApplyLoopInput(LoopState* state, int key, int16_t* dx, int16_t* dy, uint32_t buttons) {
  if (key >= 0) {
    int code = key;
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    switch (code) {
      case 27:
        state->quit = true;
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
        if (code >= 'A' && code <= 'N' && code - 'A' < objectCount) state->selected = code - 'A';
        break;
    }
    // Any key, with or without an action, drops this iteration's motion.
    *dx = 0;
    *dy = 0;
  }
  const int hx = static_cast<int32_t>(*dx) >> 1;
  const int hy = static_cast<int32_t>(*dy) >> 1;
  if (buttons & 1) state->az += hy;
  state->ax += hy;
  state->ay += hx;
  state->ax = WrapAngle(state->ax);
  state->ay = WrapAngle(state->ay);
  state->az = WrapAngle(state->az);
  if (state->selected < objectCount) {
    Object& selected = objects[state->selected];
    selected.angleX = state->ax;
    selected.angleY = state->ay;
    selected.angleZ = state->az;
  }
}
