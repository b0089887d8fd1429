// Display memory and the video mode: 320x200 palette indices that a host
// shows through the DAC while mode 0x13 is on.
#pragma once

#include <cstdint>

#include "formats/screen.h"

constexpr int VIDEO_MODE_TEXT = 0x03;        // 80x25 text: console goes to stdout
constexpr int VIDEO_MODE_13H = 0x13;         // 320x200, 256 colours
constexpr int DISPLAY_BYTES = SCREEN_BYTES;  // 320 x 200 palette indices

extern uint8_t displayMemory[DISPLAY_BYTES];  // palette indices, y * 320 + x
extern int videoMode;                         // VIDEO_MODE_TEXT or VIDEO_MODE_13H
// +1 (wrapping) each time a finished frame is copied into display memory, so
// a host can tell a new frame from one it has already shown.
extern uint32_t displayFrames;

// What a window shows: display memory, or, while displayOverlaid is set,
// the application's copy of it with notices and help drawn over it
// (app/overlay.h). Shots, dumps and tests read display memory itself.
extern uint8_t overlaidDisplay[DISPLAY_BYTES];
extern bool displayOverlaid;
const uint8_t* ShownDisplay();

// Video BIOS mode set: clears display memory, drops the overlay, homes the
// text cursor and tells the active host. Any mode other than 0x13 means
// text mode.
void SetVideoMode(int mode);

// Power-on state: text mode, display memory cleared, no overlay (the host
// is not told).
void ResetDisplay();
