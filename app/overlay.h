// What the viewer draws over the presented display after each frame, beside
// the rate line: the current notices (app/platform/notices.h) and, when
// asked, the help listing the controls. They go into the copy of display
// memory that a window shows (overlaidDisplay, display.h), never into the
// back buffer the frame was rendered in nor into display memory, so the
// engine's frames, dumps, GIFs, screenshots and shots stay as without
// them. Text is the display's own 8x8 font, 40 characters a row.
#pragma once

#include <cstdint>

constexpr int OVERLAY_COLUMNS = 40;        // characters in a row of the display
constexpr int NOTICE_BOTTOM_ROW = 174;     // top row of the newest notice's last line
constexpr int NOTICE_TOP_ROW = 56;         // notices stop here, below the rate line
constexpr int HELP_TOP_ROW = 52;           // the help box: rows HELP_TOP_ROW..
constexpr uint8_t OVERLAY_INK = 15;        // white, reserved in every palette
constexpr uint8_t OVERLAY_KEY_INK = 3;     // cyan: the keys in the help
constexpr uint8_t OVERLAY_BACKGROUND = 0;  // black

// Lines of the help, each a key column and what it does.
struct HelpLine {
  const char* keys;
  const char* action;
};
extern const HelpLine helpLines[];
extern const int helpLineCount;

// Draws the help box (when help) and the notices current at nowNs
// (ClockNanos) into the frame at screen, notices last. A notice longer
// than a row is wrapped at OVERLAY_COLUMNS characters.
void DrawOverlays(bool help, int64_t nowNs);

// After a frame and its rate line: when there is anything to draw, copies
// display memory to overlaidDisplay, draws the overlays there and sets
// displayOverlaid; otherwise clears it, and the window shows display
// memory itself.
void ComposeOverlays(bool help, int64_t nowNs);
