/*
 * Runs helper programs and keeps a scratch folder whose contents go away with the Scratch object.
 * Create must succeed before Add, which builds its names on the folder's path. Each path is also
 * registered as a temporary, and its slot is held until the destructor has tried to delete it.
 */
#include "tools/subprocess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/output.h"

namespace {

// Why a path that cannot be registered is refused (as the output writer says it).
std::string TableFull(const std::string& entry) {
  return entry + ": cannot write: more than " + std::to_string(MAX_TEMPORARIES) +
         " files and folders at once";
}

}  // namespace

std::string FindImg2bitmap(std::string* error) {
  std::string program = ProgramFolder() + "img2bitmap";
  if (access(program.c_str(), X_OK) == 0) return program;
  *error = program + ": cannot run the image importer: " + std::strerror(errno);
  return "";
}

bool RunProgram(std::vector<std::string> args, bool quiet, std::string* error) {
  ChildProgram program;
  program.args = std::move(args);
  program.quiet = quiet;
  const int status = RunChildProgram(program, error);
  if (status < 0) return false;
  // A child ended by a signal has no exit code, so it counts as failed just like a nonzero exit.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = program.args[0] + ": failed";
    return false;
  }
  return true;
}

Scratch::~Scratch() {
  // Newest first, so files added after their subfolder go before it; unlink fails on a folder, and
  // rmdir then takes it. Slots are forgotten last, leaving no path unregistered while it still
  // exists.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (unlink(it->c_str()) != 0) rmdir(it->c_str());
  if (!path.empty()) rmdir(path.c_str());
  for (int slot : slots) ForgetTemporary(slot);
}

bool Scratch::Create(std::string* error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/makeworld-XXXXXX";
  // No signal between making the folder and registering it.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const bool made = mkdtemp(pattern.data()) != nullptr;
  // Saved at once, since the calls below may overwrite errno before the message is built.
  const int code = errno;
  const int slot = made ? RegisterTemporary(pattern.c_str(), true) : -1;
  if (made && slot < 0) rmdir(pattern.c_str());  // a signal could not remove it
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!made) {
    *error = pattern + ": cannot create a scratch folder: " + std::strerror(code);
    return false;
  }
  if (slot < 0) {
    *error = TableFull(pattern);
    return false;
  }
  slots.push_back(slot);
  path = pattern;
  return true;
}

std::string Scratch::Add(const std::string& name, std::string* error, bool folder) {
  const std::string entry = path + "/" + name;
  // Only reserves the name: the caller creates the file or folder afterwards, so it is registered
  // before it exists.
  const int slot = RegisterTemporary(entry.c_str(), folder);
  if (slot < 0) {
    *error = TableFull(entry);
    return "";
  }
  entries.push_back(entry);
  slots.push_back(slot);
  return entry;
}
