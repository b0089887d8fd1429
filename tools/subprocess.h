// Running the tools' helper programs (img2bitmap, the viewer) and the
// scratch folders they write into, so that a signal never leaves either
// behind.
#pragma once

#include <string>
#include <vector>

#include "files/programs.h"  // ProgramFolder

// img2bitmap beside this program, or "" with why it cannot be run.
std::string FindImg2bitmap(std::string* error);

// Runs a program to its end with standard input from /dev/null and, when
// quiet, standard output to /dev/null; its own messages go to standard
// error. A termination signal meanwhile is passed on to it and waited for,
// then taken by this process's handler (RunChildProgram, files/programs.h).
// True when it exits 0; otherwise "PROGRAM: failed" or why it could not
// run.
bool RunProgram(std::vector<std::string> args, bool quiet, std::string* error);

// A scratch folder under the system's temporary folder, removed again with
// the files named to it, whatever happens.
struct Scratch {
  std::string path;
  std::vector<std::string> entries;  // files and folders inside, removed last first
  std::vector<int> slots;            // the folder and its entries in the table a signal empties
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch();
  bool Create(std::string* error);
  // A file (or, with folder, a folder) that will be made inside: its path,
  // or "" with the reason when it could not be registered (nothing may be
  // made then).
  std::string Add(const std::string& name, std::string* error, bool folder = false);
};
