#include "app/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/harness.h"
#include "app/main_loop.h"
#include "app/platform/clock.h"
#include "app/platform/console.h"
#include "app/platform/cpus.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/hosts.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/signals.h"
#include "app/sample_folder.h"
#include "config/switches.h"
#include "engine/setup.h"
#include "files/input.h"
#include "render/render.h"
#include "scene/loader.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

constexpr int ERROR_SIZE = 4400;

void Fail(const char* message) { std::fprintf(stderr, "viewer: %s\n", message); }

// The window's shading shortcut: moves the setting the next frame is drawn
// with on to the next of textured, flat, lit and names it for the window
// title.
const char* ToggleShading() {
  switch (renderShading) {
    case RenderShading::TEXTURED:
      renderShading = RenderShading::FLAT;
      return "flat shading (Ctrl+F6: lit)";
    case RenderShading::FLAT:
      renderShading = RenderShading::LIT;
      return "lit (Ctrl+F6: textured)";
    case RenderShading::LIT:
      break;
  }
  renderShading = RenderShading::TEXTURED;
  return "textured (Ctrl+F6: flat shading)";
}

char imageError[ERROR_SIZE];  // why the last image file could not be read

// Reads up to size bytes of an image file of the world folder (a short
// file fills only what it has); false with the reason in imageError.
bool ReadImageFile(const char* name, uint8_t* into, size_t size) {
  return ReadWorldImage(InputSource{}, name, into, size, imageError, sizeof imageError);
}

// The console's message on standard output, the reason on standard error.
int ImageFailure() {
  SetVideoMode(VIDEO_MODE_TEXT);
  ConsolePrintf("Error loading bitmap for texturing");
  FlushConsole();
  Fail(imageError);
  activeHost->close();
  return 1;
}

// Enters the world folder (the sample world's with --sample), then opens
// the chosen host; false after printing why.
bool OpenHostAndFolder(const ViewerOptions& options) {
  char error[ERROR_SIZE];
  std::string directory = options.directory;
  if (options.sample && !FindSampleFolder(&directory, error, sizeof error)) {
    Fail(error);
    return false;
  }
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    std::snprintf(error, sizeof error, "%s: cannot change to folder: %s", directory.c_str(),
                  std::strerror(errno));
    Fail(error);
    return false;
  }
  const Host& host = options.host ? *options.host : *hosts[0];
  HostOptions hostOptions = options.hostOptions;
  hostOptions.toggleShading = ToggleShading;
  if (!host.available(error, sizeof error) || !host.open(hostOptions, error, sizeof error)) {
    Fail(error);
    return false;
  }
  activeHost = &host;
  return true;
}

// Start-up from the mouse reset to the built hierarchy, in its fixed order:
// the engine's set-up steps (engine/setup.h) with the transcript, the
// prompt and the display between them. The world is the current folder's.
// -1 when the loop may run, else the exit status of a failed start.
int StartUp() {
  MouseReset();
  Init3DEngine();
  ConsolePrintf("\nInit3DEngine...done\n");
  if (!LoadWorldFrom(InputSource{}, WORLD_FILE)) {
    FlushConsole();
    // No world here at all: most likely the wrong folder, or none made yet.
    const bool noWorld = access(WORLD_FILE, F_OK) != 0 && errno == ENOENT;
    std::fprintf(stderr, "viewer: %s%s\n", loadError,
                 noWorld ? "; use viewer DIR, or makeworld MODEL -o DIR to make one" : "");
    return 1;
  }
  ConsolePrintf("\nLoadWorldDatabase...done\n");
  ConsolePrintf("\n\nPress any key to continue.\n");
  WaitStartupKey();

  SetVideoMode(VIDEO_MODE_13H);
  if (!ReadImageFile(TEXTURE_FILE, texture, sizeof texture)) return ImageFailure();
  if (!ReadImageFile(TEXTURE_FILE, screen, FRAME_BYTES)) return ImageFailure();
  if (!ReadImageFile(PALETTE_FILE, palette, sizeof palette)) return ImageFailure();
  SetPalette(palette);
  BuildLightTable(palette);
  SetDefaultTextureMapping();
  if (!FinishWorld()) {
    SetVideoMode(VIDEO_MODE_TEXT);
    Fail("out of memory for the frame tables");
    return 1;
  }
  return -1;
}

// Back to text mode, the window closed, and the run's average rate; before
// it, when threads > 0, a line with the frame threads the loop used (the
// benchmark's context; in graphics mode it would land on the display).
void ShutDown(int threads) {
  SetVideoMode(VIDEO_MODE_TEXT);
  activeHost->close();
  if (threads > 0) ConsolePrintf("frame threads: %d\n", threads);
  ConsolePrintf("fps=%f\n", frameCount / DiffSeconds(endTime, startTime));
}

// Starts the frame threads for a run and returns how many run; says on
// standard error when a requested count was capped at the usable CPUs, or
// when fewer threads than chosen could be started. A build without threads
// runs one whatever was asked, silently.
int StartFrameThreads(int requested, long polygons) {
  const int cpus = UsableCpuCount();
  const char* uncap = std::getenv(THREADS_UNCAPPED_VARIABLE);
  const bool uncapped = uncap && std::strcmp(uncap, "1") == 0;
  const int chosen = ChooseFrameThreads(requested, cpus, polygons, uncapped);
  const int started = StartFrameWorkers(chosen);
  if (!VIEWER_THREADS) return started;
  if (requested > chosen) {
    std::fprintf(stderr,
                 "viewer: --threads %d: this process may use %d CPU%s, so %d frame thread%s run (%s=1 runs "
                 "all %d)\n",
                 requested, cpus, cpus == 1 ? "" : "s", chosen, chosen == 1 ? "" : "s",
                 THREADS_UNCAPPED_VARIABLE, requested);
  }
  if (started < chosen) {
    std::fprintf(stderr,
                 "viewer: only %d of %d frame threads could be started (the system refused more: too little "
                 "memory or a process limit); the run goes on with %d\n",
                 started, chosen, started);
  }
  return started;
}

}  // namespace

int RunViewer(const ViewerOptions& options) {
  if (!StartHarness(options)) return 1;
  if (!OpenHostAndFolder(options)) {
    AbandonHarness();
    return 1;
  }
  const int failed = StartUp();
  if (failed >= 0) {
    AbandonHarness();
    return failed;
  }
  renderShading = options.shading;
  lightDither = options.lightDither;
  const int threads = StartFrameThreads(options.threads, WorldPolygons());
  if (!options.startNote.empty() && activeHost->note) activeHost->note(options.startNote.c_str());
  SetSignalPhase(SIGNAL_PHASE_LOOP);
  MainLoop();
  SetSignalPhase(SIGNAL_PHASE_ENDING);
  StopFrameWorkers();
  ShutDown(options.benchmark ? threads : 0);
  const int status = StopHarness(frameCount);
  // A signal ended the loop as Escape would; the status tells which.
  return PendingSignal() ? 128 + PendingSignal() : status;
}
