// The table of frame sinks and the calls that drive them. Only the sinks
// that opened are fed, finished and committed.
#include "app/frame_sinks.h"

#include <cstdio>
#include <cstring>

#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/vga.h"
#include "config/switches.h"
#include "video/framebuffer.h"

// The sinks, each defined in its own file.
extern const FrameSink dumpSink;        // --dump: DIR/frame-NNNNN.raw per frame (dump_sink.cpp)
extern const FrameSink gifSink;         // --gif: an animated GIF (gif_capture.cpp)
extern const FrameSink screenshotSink;  // --screenshot: the display at the end as a PNG (png_sinks.cpp)
extern const FrameSink shotSink;        // Ctrl+F5: shotNNNN.png in the world folder (png_sinks.cpp)

// The outputs the web build has not: their sinks are not linked there.
#if VIEWER_WEB
#define NOT_IN_WEB(sink) nullptr
#else
#define NOT_IN_WEB(sink) (&(sink))
#endif

const FrameSinkEntry frameSinks[] = {
    {.option = "--dump",
     .path = &ViewerOptions::dump,
     .help = "Write every presented frame to DIR/frame-NNNNN.raw",
     .valueName = "DIR",
     .extension = nullptr,
     .refusal = nullptr,
     .mayBeStandardOutput = false,
     .sink = &dumpSink},
    {.option = "--gif",
     .path = &ViewerOptions::gif,
     .help = "Write every presented frame to an animated GIF",
     .valueName = "FILE.gif",
     .extension = ".gif",
     .refusal = "the animation is a GIF",
     .mayBeStandardOutput = false,
     .sink = NOT_IN_WEB(gifSink)},
    {.option = "--screenshot",
     .path = &ViewerOptions::screenshot,
     .help = "Write the display at the end of the loop as a PNG",
     .valueName = "FILE.png",
     .extension = ".png",
     .refusal = "the screenshot is a PNG",
     .mayBeStandardOutput = false,
     .sink = NOT_IN_WEB(screenshotSink)},
    {.option = nullptr,  // Ctrl+F5: the host asks
     .path = nullptr,
     .help = nullptr,
     .valueName = nullptr,
     .extension = ".png",
     .refusal = nullptr,
     .mayBeStandardOutput = false,
     .sink = NOT_IN_WEB(shotSink)},
};
const int frameSinkCount = sizeof frameSinks / sizeof frameSinks[0];

const FrameSinkEntry* FindFrameSink(const char* option) {
  for (const FrameSinkEntry& entry : frameSinks) {
    if (entry.option && std::strcmp(entry.option, option) == 0) return &entry;
  }
  return nullptr;
}

namespace {

constexpr int ERROR_SIZE = 4400;  // room for two paths and a reason

// Runs parallel to frameSinks by index. An entry turns true only once that sink's open has
// succeeded, so the later calls skip sinks whose option was left empty.
bool sinkOpen[sizeof frameSinks / sizeof frameSinks[0]] = {};

void Fail(const char* message) { std::fprintf(stderr, "viewer: %s\n", message); }

}  // namespace

bool OpenFrameSinks(const ViewerOptions& options, char* error, size_t errorSize) {
  for (int i = 0; i < frameSinkCount; ++i) {
    const FrameSinkEntry& entry = frameSinks[i];
    if (!entry.sink || (entry.path && (options.*entry.path).empty())) continue;
    if (!entry.sink->open(options, error, errorSize)) return false;
    sinkOpen[i] = true;
  }
  return true;
}

bool SinksTakeFrame(const PresentedFrame& frame, char* error, size_t errorSize) {
  for (int i = 0; i < frameSinkCount; ++i) {
    if (!sinkOpen[i]) continue;
    const FrameSink& sink = *frameSinks[i].sink;
    if (sink.takes == SinkTakes::EVERY_FRAME && sink.take && !sink.take(frame, error, errorSize))
      return false;
  }
  return true;
}

void TakeRequestedShots() {
  for (; shotRequests > 0; --shotRequests) {
    const PresentedFrame shown = {backBuffer, displayMemory, dacLevels};
    char error[ERROR_SIZE];
    for (int i = 0; i < frameSinkCount; ++i) {
      if (!sinkOpen[i]) continue;
      const FrameSink& sink = *frameSinks[i].sink;
      if (sink.takes == SinkTakes::ON_REQUEST && sink.take) sink.take(shown, error, sizeof error);
    }
  }
}

bool FinishFrameSinks() {
  bool ok = true;
  char error[ERROR_SIZE];
  for (int i = 0; i < frameSinkCount; ++i) {
    if (!sinkOpen[i]) continue;
    const FrameSink& sink = *frameSinks[i].sink;
    if (sink.finish && !sink.finish(error, sizeof error)) {
      Fail(error);
      ok = false;
    }
  }
  return ok;
}

bool CommitFrameSinks() {
  bool ok = true;
  char error[ERROR_SIZE];
  for (int i = 0; i < frameSinkCount; ++i) {
    if (!sinkOpen[i]) continue;
    const FrameSink& sink = *frameSinks[i].sink;
    if (sink.commit && !sink.commit(error, sizeof error)) {
      Fail(error);
      ok = false;
    }
  }
  return ok;
}

void AbandonFrameSinks() {
  for (int i = 0; i < frameSinkCount; ++i) {
    if (frameSinks[i].sink && frameSinks[i].sink->abandon) frameSinks[i].sink->abandon();
    sinkOpen[i] = false;
  }
}
