// The viewer's test and measuring harness around the loop: where each
// iteration's key and mouse reading comes from (the live devices of the PC,
// or a replayed script), the recording of what the loop read, the iteration
// limit, the calls of the frame sinks (frame_sinks.h: dumps, GIF, screenshot,
// Ctrl+F5 shots) and the benchmark line.
//
// Script and record format: one line per loop iteration, "KEY DX DY BUTTONS":
// KEY -1 when no key was waiting, else the code 0..255 as delivered; DX, DY
// the motion counts (-32768..32767); BUTTONS the button word. The viewer's
// own camera moves of the iteration follow as optional items, each at most
// once, in any order: "orbit YAW PITCH", "zoom STEPS", "pan DX DY" (each
// number -32768..32767; see CameraMoves); a line without them is a line of
// the loop's own input alone, and the record writes only the items that
// are not zero. Empty lines and lines starting with '#' are skipped. A
// script is a regular file of lines of at most 4096 bytes; a NUL byte makes
// a line malformed.
#pragma once

#include <cstdint>

#include "app/options.h"
#include "math/camera_moves.h"

struct LoopInput {
  int key;              // -1: none waiting
  int16_t dx, dy;       // motion counts since the previous reading
  uint32_t buttons;     // bit 0: left button held
  CameraMoves moves{};  // the window's orbit, zoom and pan of the iteration
};

// Opens the folder the viewer started in as the output base (before -C
// changes folder, so relative output paths land there however long its path
// is), loads the script, opens the record, opens the frame sinks and sets
// the iteration limit (--frames; one frame headless without
// a script). False after printing "viewer: reason" on standard error.
bool StartHarness(const ViewerOptions& options);

// This iteration's key and mouse reading: the next script line, or the live
// devices (a key only when one is waiting, then the motion, then the
// buttons, then the camera moves the host gathered). lastIteration is set when the script or the iteration
// limit ends the loop after this iteration. A closed window reads as Escape, and so does a signal that asks
// the loop to end (signals.h). Shots the host was asked for meanwhile are taken here, of the display the user
// saw.
void ReadLoopInput(LoopInput* input, bool* lastIteration);
// Called once the iteration's frame and rate line are on the display:
// records the input and hands the frame to the sinks. After the final frame
// (finalFrame) it stops the benchmark clock and finishes the sinks (the GIF
// and the screenshot are written).
// True when the run must stop now: a sink could not take the frame.
bool HarnessAfterFrame(const LoopInput& input, bool finalFrame);
// After the shutdown's rate line, with the frames the loop rendered:
// prints the benchmark line, reports a
// frame a sink could not take, commits the sinks (the dump folder synced)
// and puts the record in place of its file (a run stopped by a failed frame
// keeps the old record). Returns the
// exit status, 0 or 1.
int StopHarness(double frames);
// After a run that failed before its loop ended: removes the temporaries of
// the record and the sinks, so the old files stay as they were.
void AbandonHarness();

// The pieces StartHarness uses, for tests.
// Reads and checks a whole script up front; false with "file:line: reason".
bool LoadInputScript(const char* path, char* error, int errorSize);
// Starts the record: a temporary beside path; the file itself is untouched
// until CloseInputRecord. False with "path: reason".
bool OpenInputRecord(const char* path, char* error, int errorSize);
// Ends the loop after this many iterations (0: no limit).
void SetIterationLimit(long iterations);
// Appends one line to the record.
void RecordLoopInput(const LoopInput& input);
// Writes the rest of the record, syncs it and renames it onto its file;
// false with "path: reason" if anything failed (the old file then stays).
bool CloseInputRecord(char* error, int errorSize);

// Forgets script, record, limit, sinks and timings.
void ResetHarness();
