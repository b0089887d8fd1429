// The interactive loop: each iteration reads its input (from the harness),
// applies it as engine/loop_step.h says (keys move the camera or pick the
// object the mouse turns; the mouse turns it), renders a frame and draws
// the running frame rate onto the display.
//
// Keys the table leaves free: ? (63) and F1 (0, then 59) show or hide the
// help over the display; Enter resets the view (loop_step.h). Selecting an
// object, or resetting, posts a notice. The window's camera moves come with
// each iteration's input (harness.h).
#pragma once

#include <cstdint>

#include "engine/loop_step.h"  // CAMERA_STEP, WrapAngle

constexpr int HELP_KEY = '?';     // 63
constexpr int F1_SCAN_CODE = 59;  // F1's second code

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
