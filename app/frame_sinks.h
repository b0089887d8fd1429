// Frame sinks: every output of frames (the dumps, the GIF, the screenshot at
// the end, the Ctrl+F5 shots) is one row of one table (frame_sinks.cpp),
// driven by the harness. A row holds what the command line needs of the
// output (its option, the kind of name it takes, whether it may go to
// standard output, whether the build has it: options.cpp derives its
// refusals from these) and its sink, the functions defined in the output's
// own file. A new output is its sink (`extern const FrameSink NAMESink =
// {...}` in an app/ file, over an encoder of formats/; a folder of numbered
// frames through files/numbered_output.h), its declaration and row in the
// table of frame_sinks.cpp (which gives its option, help line and name
// rule), and the field holding the option's value (ViewerOptions in
// options.h).
//
// Life of a sink in a run: open before the world loads (so a destination
// that cannot be written is found before the run), take each presented frame
// (or each shot the host asked for), finish after the final frame, commit
// after the shutdown lines; abandon instead when the run fails, leaving what
// the user had as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/options.h"

// What a sink is given of a frame: 320 x 200 palette indices each.
struct PresentedFrame {
  const uint8_t* frame;    // the back buffer as the frame left it (before the rate line)
  const uint8_t* display;  // display memory as shown (with the rate line)
  const uint8_t* levels;   // the DAC's 6-bit levels, 768 bytes
};

enum class SinkTakes {
  EVERY_FRAME,  // each presented frame, once the loop has drawn its rate line
  ON_REQUEST,   // the display as it is when the host asked for a shot
};

// How one output runs. Errors come back as "path: reason" in error; every
// function but open may be null.
struct FrameSink {
  const char* name;
  SinkTakes takes;
  bool (*open)(const ViewerOptions& options, char* error, size_t errorSize);
  // False when the frame could not be written: the run stops after it.
  bool (*take)(const PresentedFrame& frame, char* error, size_t errorSize) = nullptr;
  // After the final frame: writes what was gathered. False: the run fails.
  bool (*finish)(char* error, size_t errorSize) = nullptr;
  // After the shutdown lines: makes the output durable. False: the run fails.
  bool (*commit)(char* error, size_t errorSize) = nullptr;
  // Drops everything not yet in place; safe to call at any time.
  void (*abandon)() = nullptr;
};

// One row of the table: an output as the command line sees it, and its sink.
struct FrameSinkEntry {
  // The option naming the output ("--gif"); null with path: always on.
  const char* option;
  // The option's value; empty there, the output is off. Null: always on.
  std::string ViewerOptions::*path;
  // The option's line in --help and the name its value is shown by ("DIR",
  // "FILE.gif"): options.cpp adds every row's option from these.
  const char* help;
  const char* valueName;
  // An image file's extension with its dot (".gif"): a name ending in
  // another image format's is refused. Null: the option names a folder of
  // numbered files, which is never standard output.
  const char* extension;
  // With an extension: what the file is, for the refusal of another
  // format's name ("the animation is a GIF").
  const char* refusal;
  // The file may be standard output. An image may not: standard output
  // carries the console transcript.
  bool mayBeStandardOutput;
  // The sink; null where the build has not the output (the web build has no
  // libpng or giflib, and the page saves pictures itself): its option is
  // then refused.
  const FrameSink* sink;
};

// Every output, in the order they are opened, fed and finished.
extern const FrameSinkEntry frameSinks[];
extern const int frameSinkCount;
// The row of option ("--gif"); null when no output has that option.
const FrameSinkEntry* FindFrameSink(const char* option);

// Opens the sinks the options ask for; false with the first reason.
bool OpenFrameSinks(const ViewerOptions& options, char* error, size_t errorSize);
// Hands the presented frame to every sink that takes each frame; false with
// the reason when one could not take it.
bool SinksTakeFrame(const PresentedFrame& frame, char* error, size_t errorSize);
// Takes the shots the host asked for (shotRequests) of the display as it is.
void TakeRequestedShots();
// Finishes, then (CommitFrameSinks) commits every open sink; each failure
// printed as "viewer: reason". False when any failed.
bool FinishFrameSinks();
bool CommitFrameSinks();
// Abandons every sink and forgets which were open.
void AbandonFrameSinks();
