// Command-line options of the viewer.
#pragma once

#include <string>
#include <vector>

#include "app/platform/host.h"
#include "app/platform/hosts.h"
#include "render/render.h"

struct ViewerOptions {
  std::string directory;  // -C: folder of the world and image files
  bool sample = false;    // --sample: run the sample world shipped with the viewer
  // --host NAME (--headless: the headless host); the build's first host,
  // its window, unless given.
  const Host* host = hosts[0];
  long frames = 0;         // 0: until Escape (headless without a script: 1)
  std::string script;      // replayed input
  std::string record;      // recorded input
  std::string dump;        // folder for frame-NNNNN.raw
  bool force = false;      // --dump may remove the frames of an earlier run
  std::string screenshot;  // PNG of the display at the end
  std::string gif;         // animated GIF of the presented frames
  bool benchmark = false;
  // --status off: the saved pictures (screenshot, shots, GIF) leave out the
  // status lines and the rate line; the dumps keep the whole frame.
  bool statusInPictures = true;
  long turntable = 0;          // --turntable N: object 0 turns once in N frames, then the run ends
  int turnCentiseconds = 400;  // --turn-seconds: a turn's playing time in a GIF
  RenderShading shading = RenderShading::TEXTURED;  // at the start; the window can toggle it
  bool lightDither = false;                         // --light-dither: the lit fills dither
  int threads = 0;          // frame threads; 0: chosen from the usable CPUs and the world's size
  HostOptions hostOptions;  // what the window is like (--scale, --fullscreen, ...)

  // The world folder is removed when the run ends (a model's temporary
  // world): the Ctrl+F5 shots go where the viewer was started.
  bool temporaryWorld = false;
  // Shown by the host (a window's title and a notice) as the loop starts:
  // what the import of a model left out.
  std::string startNote;

  // A model file opened directly (viewer MODEL), imported by makeworld.
  std::string model;      // the model file; "" when a world folder runs
  std::string saveWorld;  // --save-world: the world is made and kept here
  std::string up;         // --up AXIS for the import; "" for the file's own
  bool split = false;     // --split: one object per mesh
  bool flip = false;      // --flip: every triangle's winding reversed
  // makeworld's framing and picture options as given (--radius=R,
  // --keep-size, --image=FILE, ...; --force with --save-world), passed on
  // for makeworld to check.
  std::vector<std::string> importOptions;
};

// No window: the headless host shows nothing, so frames last no time on a
// screen and a run without a script ends after one frame.
inline bool Headless(const ViewerOptions& options) { return options.host == &hostNone; }

constexpr int EXIT_USAGE = 2;

// Parses argv. Returns -1 to go on, or the exit status to end with at once
// (0 after --help or --version, EXIT_USAGE after a usage error, reported).
// The paths of the file options stay as written: relative ones belong to
// the folder the viewer was started in, not to the -C folder (see
// StartHarness in app/harness.h).
int ParseOptions(int argc, char** argv, ViewerOptions* options);
