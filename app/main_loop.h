// The interactive loop: keys move the camera or pick the object the mouse
// turns; each iteration renders a frame and draws the running frame rate.
//
// Keys (after upper-casing a..z): Escape quits; 2/8 move the camera down/up
// in y, 4/6 +x/-x, 3/9 -z/+z, 50.0 units a step (wrapping); A..N select
// object 0..13. Mouse counts are halved (floored): vertical turns X, and Z
// too while the left button is held; horizontal turns Y.
//
// Keys the table leaves free: ? (63) and F1 (0, then 59) show or hide the
// help over the display; Enter (13) puts the camera, the focus, every
// object's angles, the accumulators and the selection back as the loop
// started, so that iteration's frame is the first one's. Selecting an
// object posts a notice naming it.
//
// The window's camera moves (orbit, zoom, pan: ViewMoves) come with each
// iteration's input and are made after the key, before the frame; a key
// discards them as it discards the mouse motion. Only pan moves the focus.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/platform/view_input.h"
#include "math/camera_moves.h"
#include "math/fixed.h"

constexpr Fixed CAMERA_STEP = 3276800;  // 50.0
constexpr int HELP_KEY = '?';           // 63
constexpr int F1_SCAN_CODE = 59;        // F1's second code
constexpr int RESET_KEY = 13;           // Enter

extern int64_t startTime;         // seconds clock when the loop started
extern int64_t endTime;           // seconds clock after the latest frame, and at the end
extern double frameCount;         // frames rendered by the loop
extern int16_t mouseDX, mouseDY;  // this iteration's motion counts
extern uint32_t mouseButtons;     // latest button word

// Runs until Escape, or until the harness ends the run (script, --frames);
// each iteration's input comes from the harness, which also sees every
// presented frame.
void MainLoop();

// Makes one iteration's camera moves on the scene's camera and focus:
// orbit, then zoom, then pan (camera_moves.h, with the projection's
// scales); moves of 0 change nothing.
void ApplyViewMoves(const ViewMoves& moves);

// What Enter puts back: the camera and focus, every object's angles and
// the accumulators' start values, as the loop started.
struct StartView {
  CameraPose camera;
  std::vector<std::array<int, 3>> angles;  // angleX, angleY, angleZ of each object
  int ax, ay, az;
};
StartView SaveStartView(int ax, int ay, int az);
void RestoreStartView(const StartView& start, int* ax, int* ay, int* az);

// Back to the state before the first run (tests).
void ResetMainLoop();

// Folds an accumulator into 0..1023 the loop's way: below 0 gives 1023,
// then 1024 or more gives 0.
int WrapAngle(int angle);
