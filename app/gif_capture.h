// --gif: the run's presented frames as an animated GIF, in the display's
// exact palette. Each frame is held until the next one is presented, so its
// delay is known when it is stored: in a window the time it stayed on the
// screen by the loop's clock (ClockNanos), headless a fixed 1/50 s; a
// turn's frames (--turntable) as its timing says (app/turntable.h). Frames
// are stored in the pictures' shape (app/pictures.h). The file
// is written once, at the end of the run, through the safe output writer:
// its temporary is created when the capture starts, so a destination that
// cannot be written is found before the run, and the old file stays until
// the new one is complete.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int GIF_HEADLESS_DELAY = 2;  // centiseconds: 50 frames a second
// The shortest delay stored (centiseconds): browsers show shorter ones as
// 1/10 s. A window faster than 50 frames a second plays back at 50.
constexpr int GIF_MIN_DELAY = 2;

// Starts capturing for path; fixedRate for headless runs. False with
// "path: reason" when path cannot be written or memory runs out.
bool StartGifCapture(const char* path, bool fixedRate, char* error, size_t errorSize);

// After each presented frame: takes its 320 x 200 palette indices and the
// current DAC levels. Does nothing without a capture or after a failure.
void CaptureGifFrame(const uint8_t* frame);

// Stores the last frame and writes the file. True when there was no capture.
bool FinishGifCapture(char* error, size_t errorSize);

// Drops a capture without writing it (the old file stays).
void DiscardGifCapture();
