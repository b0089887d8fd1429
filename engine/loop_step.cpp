/*
 * Applies keys, mouse counts and camera moves to the global camera pose and object angles.
 * StartLoopState must run once the world's objects are in place, because it takes the snapshot
 * that Restart later puts back; ApplyLoopInput then runs once an iteration on that state. The
 * accumulators in LoopState are the master copy of the selected object's angles and overwrite them
 * at the end of an iteration.
 */
#include "engine/loop_step.h"

#include <cstddef>

#include "render/view.h"
#include "scene/scene.h"

static_assert(ZOOM_MIN_DISTANCE >= NEAR_Z, "the zoom never cuts the focus away");

namespace {

CameraPose ScenePose() { return {cameraX, cameraY, cameraZ, focusX, focusY, focusZ}; }

void SetScenePose(const CameraPose& p) {
  cameraX = p.cameraX;
  cameraY = p.cameraY;
  cameraZ = p.cameraZ;
  focusX = p.focusX;
  focusY = p.focusY;
  focusZ = p.focusZ;
}

// Enter: the world as the run started.
void Restart(LoopState* state) {
  SetScenePose(state->startPose);
  // The lower of the two counts bounds the loop, so neither startAngles nor objects is indexed
  // past its end if the counts differ.
  const int kept = static_cast<int>(state->startAngles.size());
  for (int i = 0; i < objectCount && i < kept; ++i) {
    const std::array<int, 3>& a = state->startAngles[static_cast<size_t>(i)];
    objects[i].angleX = a[0];
    objects[i].angleY = a[1];
    objects[i].angleZ = a[2];
  }
  // Selection and accumulators go back together: the start accumulators are object 0's angles, and
  // ApplyLoopInput writes them into whatever is selected.
  state->selected = 0;
  state->ax = state->startAx;
  state->ay = state->startAy;
  state->az = state->startAz;
}

}  // namespace

LoopState StartLoopState() {
  LoopState state = {};
  if (objectCount > 0) {
    state.ax = objects[0].angleX;
    state.ay = objects[0].angleY;
    state.az = objects[0].angleZ;
  }
  state.startPose = ScenePose();
  state.startAx = state.ax;
  state.startAy = state.ay;
  state.startAz = state.az;
  state.startAngles.reserve(static_cast<size_t>(objectCount));
  for (int i = 0; i < objectCount; ++i)
    state.startAngles.push_back({objects[i].angleX, objects[i].angleY, objects[i].angleZ});
  return state;
}

// Overshoot is dropped, not carried round: 1020 + 10 = 1030 gives 0, not 6.
int WrapAngle(int angle) {
  if (angle < 0) angle = 1023;
  if (angle >= 1024) angle = 0;
  return angle;
}

void ApplyLoopInput(LoopState* state, int key, int16_t* dx, int16_t* dy, uint32_t buttons,
                    CameraMoves* moves) {
  if (key >= 0) {
    int code = key;
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    switch (code) {
      case 27:
        state->quit = true;
        break;
      case RESET_KEY:
        Restart(state);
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
        // The accumulators are not reloaded here, so the newly selected object takes over their
        // angles in this same call.
        if (code >= 'A' && code <= 'N' && code - 'A' < objectCount) state->selected = code - 'A';
        break;
    }
    // Any key, with or without an action, drops this iteration's motion.
    *dx = 0;
    *dy = 0;
    if (moves) *moves = {};
  }
  if (moves) SetScenePose(MoveCamera(ScenePose(), *moves, PROJECTION_SCALE_X, PROJECTION_SCALE_Y));
  // The shift rounds towards minus infinity: 5 gives 2, -5 gives -3, and -1 still turns by -1
  // where 1 turns nothing.
  const int hx = static_cast<int32_t>(*dx) >> 1;
  const int hy = static_cast<int32_t>(*dy) >> 1;
  if (buttons & 1) state->az += hy;
  state->ax += hy;
  state->ay += hx;
  state->ax = WrapAngle(state->ax);
  state->ay = WrapAngle(state->ay);
  state->az = WrapAngle(state->az);
  // Without objects, selected is 0 and 0 < 0 fails, so nothing is written.
  if (state->selected < objectCount) {
    Object& selected = objects[state->selected];
    selected.angleX = state->ax;
    selected.angleY = state->ay;
    selected.angleZ = state->az;
  }
}
