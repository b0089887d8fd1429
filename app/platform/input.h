// Where the loop's keys and mouse readings come from: the live devices of
// the PC, or a replayed script; and the recording of what the loop read.
//
// Script and record format: one line per loop iteration, "KEY DX DY BUTTONS":
// KEY -1 when no key was waiting, else the code 0..255 as delivered; DX, DY
// the motion counts (-32768..32767); BUTTONS the button word. Empty lines
// and lines starting with '#' are skipped.
#pragma once

#include <cstdint>

struct LoopInput {
  int key;           // -1: none waiting
  int16_t dx, dy;    // motion counts since the previous reading
  uint32_t buttons;  // bit 0: left button held
};

// Reads and checks a whole script up front; false with "file:line: reason".
bool LoadInputScript(const char* path, char* error, int errorSize);
// Opens the record file; false with a reason.
bool OpenInputRecord(const char* path, char* error, int errorSize);
// Ends the loop after this many iterations (0: no limit).
void SetIterationLimit(long iterations);

// This iteration's key and mouse reading. lastIteration is set when the
// script or the iteration limit ends the loop after this iteration. A closed
// window reads as Escape.
void ReadLoopInput(LoopInput* input, bool* lastIteration);
// Appends one line to the record (called after the frame is rendered).
void RecordLoopInput(const LoopInput& input);
// Flushes and closes the record; false if anything failed to be written.
bool CloseInputRecord(char* error, int errorSize);
// Forgets script, record and limit (tests).
void ResetInput();
