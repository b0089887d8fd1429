// A bound on the time a run may take (the thumbnailer's: a file manager
// waits for it), so that a model that makes the importer work without end
// fails instead of holding a core.
//
// A watchdog thread sleeps until the deadline; then it prints "TOOL: WHAT:
// took longer than N s" on standard error and sends the process SIGTERM: a
// helper program running then is stopped first (RunChildProgram,
// files/programs.h), then the handler (InstallSignalHandler) removes the
// temporaries of the outputs and ends the process.
#pragma once

#include <string>

// Starts the watchdog for the rest of the run (once, after the signal
// handler is installed). what names the input in the message. False with
// the reason when its thread cannot be started.
bool StartTimeBound(const char* tool, const std::string& what, int seconds, std::string* error);
