// Display memory and the video mode set.
#include "app/platform/display.h"

#include <cstdio>
#include <cstring>

#include "app/platform/console.h"
#include "app/platform/host.h"

uint8_t displayMemory[DISPLAY_BYTES];
int videoMode = VIDEO_MODE_TEXT;
uint32_t displayFrames = 0;
uint8_t overlaidDisplay[DISPLAY_BYTES];
bool displayOverlaid = false;

const uint8_t* ShownDisplay() { return displayOverlaid ? overlaidDisplay : displayMemory; }

void SetVideoMode(int mode) {
  // Text printed so far leaves standard output before the host shows or hides its window.
  FlushConsole();
  videoMode = mode == VIDEO_MODE_13H ? VIDEO_MODE_13H : VIDEO_MODE_TEXT;
  std::memset(displayMemory, 0, sizeof displayMemory);
  displayOverlaid = false;
  ResetConsole();
  // Comes last, so the host finds the new mode and blank memory already in place.
  activeHost->modeChanged(videoMode);
}

// Leaves displayFrames and the text cursor as they are.
void ResetDisplay() {
  std::memset(displayMemory, 0, sizeof displayMemory);
  videoMode = VIDEO_MODE_TEXT;
  displayOverlaid = false;
}
