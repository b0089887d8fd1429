// One iteration's input as the interactive loop applies it, written once for
// the viewer's loop, the C front door and the benchmarks.
//
// Keys (after upper-casing a..z): Escape quits; 2/8 move the camera down/up
// in y, 4/6 +x/-x, 3/9 -z/+z, 50.0 units a step (wrapping); A..N select
// object 0..13 (a missing object keeps the selection). Any key drops the
// mouse motion of its iteration. Mouse counts are halved (floored):
// vertical turns X, and Z too while the left button is held; horizontal
// turns Y. The accumulators are one set, written into the selected object.
//
// A model viewer's additions, on codes the table leaves without an action
// and on input beside the PC's: Enter (13) puts the camera, the focus,
// every object's angles, the accumulators and the selection back as they
// were before the first iteration, so that iteration's frame is the first
// one's; the camera moves (orbit, zoom, pan: camera_moves.h) are made after
// the key, and a key drops them as it drops the motion. Only the pan moves
// the focus.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "math/camera_moves.h"
#include "math/fixed.h"

constexpr Fixed CAMERA_STEP = 3276800;  // 50.0
constexpr int RESET_KEY = 13;           // Enter

// What lasts from one iteration to the next in a run of the loop.
struct LoopState {
  int selected;    // the object the mouse turns
  int ax, ay, az;  // angle accumulators, angle indices (0..1023 once wrapped)
  bool quit;       // Escape was read
  // As the run started, for Enter: the camera and focus, the accumulators
  // and each object's angleX, angleY, angleZ.
  CameraPose startPose;
  int startAx, startAy, startAz;
  std::vector<std::array<int, 3>> startAngles;
};

// Before the first iteration: object 0 selected, the accumulators from
// object 0's angles (0 without objects), no quit; the start kept for Enter.
LoopState StartLoopState();

// Folds an accumulator into 0..1023 the loop's way: below 0 gives 1023,
// then 1024 or more gives 0.
int WrapAngle(int angle);

// The iteration's key (-1: none) and its mouse reading: the key's action,
// then *dx and *dy (and *moves) zeroed when a key came, then the camera
// moves made (the projection's scales for the pan), then the halved counts
// added to the accumulators, which are wrapped and written into the
// selected object.
void ApplyLoopInput(LoopState* state, int key, int16_t* dx, int16_t* dy, uint32_t buttons,
                    CameraMoves* moves = nullptr);
