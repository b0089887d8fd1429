// The table of frame sinks and the calls that drive them.
#include "app/frame_sinks.h"

#include <cstdio>

#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/vga.h"
#include "config/switches.h"
#include "video/framebuffer.h"

const FrameSink* const frameSinks[] = {
    &dumpSink,
#if !VIEWER_WEB
    &gifSink,
    &screenshotSink,
    &shotSink,
#endif
};
const int frameSinkCount = sizeof frameSinks / sizeof frameSinks[0];

namespace {

constexpr int ERROR_SIZE = 4400;  // room for two paths and a reason

// Runs parallel to frameSinks by index. An entry turns true only once that sink's open has
// succeeded, so the later calls skip sinks whose option was left empty.
bool sinkOpen[sizeof frameSinks / sizeof frameSinks[0]] = {};

void Fail(const char* message) { std::fprintf(stderr, "viewer: %s\n", message); }

}  // namespace

bool OpenFrameSinks(const ViewerOptions& options, char* error, size_t errorSize) {
  for (int i = 0; i < frameSinkCount; ++i) {
    const FrameSink& sink = *frameSinks[i];
    // A null path is tested first, so an always-on sink is opened without reading an option.
    if (sink.path && (options.*sink.path).empty()) continue;
    // Sinks opened earlier in the pass stay open here; StartHarness drops them through
    // AbandonHarness.
    if (!sink.open(options, error, errorSize)) return false;
    sinkOpen[i] = true;
  }
  return true;
}

bool SinksTakeFrame(const PresentedFrame& frame, char* error, size_t errorSize) {
  for (int i = 0; i < frameSinkCount; ++i) {
    const FrameSink& sink = *frameSinks[i];
    // The first failure ends the pass, so sinks later in the table do not get this frame.
    if (sinkOpen[i] && sink.takes == SinkTakes::EVERY_FRAME && sink.take &&
        !sink.take(frame, error, errorSize))
      return false;
  }
  return true;
}

void TakeRequestedShots() {
  // Each request takes its own shot, and a shot that fails still uses up its request and does not
  // stop the run.
  for (; shotRequests > 0; --shotRequests) {
    const PresentedFrame shown = {backBuffer, displayMemory, dacLevels};
    char error[ERROR_SIZE];
    for (int i = 0; i < frameSinkCount; ++i) {
      const FrameSink& sink = *frameSinks[i];
      if (sinkOpen[i] && sink.takes == SinkTakes::ON_REQUEST && sink.take)
        sink.take(shown, error, sizeof error);
    }
  }
}

bool FinishFrameSinks() {
  bool ok = true;
  char error[ERROR_SIZE];
  for (int i = 0; i < frameSinkCount; ++i) {
    const FrameSink& sink = *frameSinks[i];
    // A failure does not end the pass: the remaining sinks still finish, and each reason is
    // printed before the shared buffer is reused.
    if (sinkOpen[i] && sink.finish && !sink.finish(error, sizeof error)) {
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
    const FrameSink& sink = *frameSinks[i];
    if (sinkOpen[i] && sink.commit && !sink.commit(error, sizeof error)) {
      Fail(error);
      ok = false;
    }
  }
  return ok;
}

void AbandonFrameSinks() {
  for (int i = 0; i < frameSinkCount; ++i) {
    // Called without checking sinkOpen, since a sink whose open failed is not marked there.
    if (frameSinks[i]->abandon) frameSinks[i]->abandon();
    sinkOpen[i] = false;
  }
}
