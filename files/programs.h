// Other programs of this system: the running program's own folder (where
// its companions are found), and the one way the viewer and the tools run a
// helper program (makeworld, img2bitmap, the viewer) to its end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The folder of the running program's executable (/proc/self/exe) with its
// final '/'; "" with errno set when it cannot be read.
std::string ProgramFolder();

struct ChildProgram {
  std::vector<std::string> args;  // args[0]: the program's path
  bool quiet = false;             // its standard output to /dev/null
  // When set, its standard output comes through a pipe to this as it
  // arrives; ended is true on the last call (empty data), at the end.
  void (*output)(void* context, const char* data, size_t size, bool ended) = nullptr;
  bool mergeErrors = false;  // with output: its standard error goes into the same pipe
  // When set, called once the child has ended, with the termination signals
  // still held off: status is its wait status, signal the one that came
  // meanwhile (passed on to the child, which was waited for), else 0.
  void (*ended)(void* context, int status, int signal) = nullptr;
  void* context = nullptr;
};

// Runs program to its end with standard input from /dev/null and this
// process's standard error. The child starts with this process's signal
// mask and SIGPIPE at its default, and gets SIGTERM should this process end
// first (set before it runs, so even a parent killed at once is noticed).
// SIGINT, SIGTERM, SIGHUP and SIGQUIT meanwhile are passed on to the child,
// which is waited for; after ended, the signal is raised again and taken as
// at any other moment once the mask is back (the caller's handler usually
// ends the process). Returns the child's wait status, or -1 with
// "PROGRAM: cannot run: reason" in error.
int RunChildProgram(const ChildProgram& program, std::string* error);
