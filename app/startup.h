// Start-up and shutdown of the viewer around the engine's set-up
// (engine/setup.h): the harness, the host and the folder, the transcript
// and the prompt, the frame threads, the loop and the rate line.
#pragma once

#include "app/options.h"

// The environment variable that lifts the cap on --threads (set to 1): for
// tests that compare frames across thread counts on small machines.
constexpr char THREADS_UNCAPPED_VARIABLE[] = "VIEWER_THREADS_UNCAPPED";

// The whole run: the harness started (script, record, frame sinks), -C
// entered and the host opened, start-up from the mouse reset, the frame threads
// started, the loop, shutdown to the fps line, the threads and the harness
// stopped. Returns the exit status.
int RunViewer(const ViewerOptions& options);
