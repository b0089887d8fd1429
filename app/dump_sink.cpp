// --dump: DIR/frame-NNNNN.raw, one per presented frame from 00000, the 64000
// bytes of the back buffer as the frame left it (before the rate line).
#include "app/frame_sinks.h"
#include "files/numbered_output.h"
#include "formats/screen.h"

namespace {

NumberedOutput dumps;

// Makes the dump folder ready before the world loads (see
// files/numbered_output.h: made if missing, frames of an earlier run
// removed with --force, refused without it).
bool OpenDump(const ViewerOptions& options, char* error, size_t errorSize) {
  return OpenNumberedOutput(&dumps, options.dump.c_str(), "frame-", ".raw", options.force, error, errorSize);
}

bool TakeDump(const PresentedFrame& frame, char* error, size_t errorSize) {
  return WriteNumberedFrame(&dumps, frame.frame, SCREEN_BYTES, error, errorSize);
}

bool CommitDump(char* error, size_t errorSize) { return CommitNumberedOutput(&dumps, error, errorSize); }

void AbandonDump() { AbandonNumberedOutput(&dumps); }

}  // namespace

// Listed in the table of frame_sinks.cpp.
extern const FrameSink dumpSink = {
    .name = "dump",
    .takes = SinkTakes::EVERY_FRAME,
    .open = OpenDump,
    .take = TakeDump,
    .commit = CommitDump,
    .abandon = AbandonDump,
};
