// The interactive loop: keys move the camera or pick the object the mouse
// turns; each iteration renders a frame and draws the running frame rate.
//
// Keys (after upper-casing a..z): Escape quits; 2/8 move the camera down/up
// in y, 4/6 +x/-x, 3/9 -z/+z, 50.0 units a step (wrapping); A..N select
// object 0..13. Mouse counts are halved (floored): vertical turns X, and Z
// too while the left button is held; horizontal turns Y.
//
// Keys the table leaves free: ? (63) and F1 (0, then 59) show or hide the
// help over the display. Selecting an object posts a notice naming it.
#pragma once

#include <cstdint>

#include "math/fixed.h"

constexpr Fixed CAMERA_STEP = 3276800;  // 50.0
constexpr int HELP_KEY = '?';           // 63
constexpr int F1_SCAN_CODE = 59;        // F1's second code

extern int64_t startTime;         // seconds clock when the loop started
extern int64_t endTime;           // seconds clock after the latest frame, and at the end
extern double frameCount;         // frames rendered by the loop
extern int16_t mouseDX, mouseDY;  // this iteration's motion counts
extern uint32_t mouseButtons;     // latest button word

// Runs until Escape, or until the harness ends the run (script, --frames);
// each iteration's input comes from the harness, which also sees every
// presented frame.
void MainLoop();

// Back to the state before the first run (tests).
void ResetMainLoop();

// Folds an accumulator into 0..1023 the loop's way: below 0 gives 1023,
// then 1024 or more gives 0.
int WrapAngle(int angle);
