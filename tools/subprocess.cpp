#include "tools/subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "files/output.h"

extern char** environ;

namespace {

// The running helper, 0 when none: a signal is passed on to it and waited
// for, so that its files are gone before its folder goes.
volatile sig_atomic_t childPid = 0;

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

void StopChildAndDie(int signal) {
  const pid_t child = childPid;
  if (child > 0) {
    kill(child, signal);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  RemoveTemporariesAndDie(signal);
}

std::string ProgramFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string dir(self);
  return dir.substr(0, dir.find_last_of('/') + 1);
}

bool RunProgram(std::vector<std::string> args, bool quiet, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The cleanup signals wait until childPid names the child, so a signal
  // never leaves it running; the child starts with this process's own mask.
  sigset_t cleanup, before;
  sigemptyset(&cleanup);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&cleanup, signal);
  sigprocmask(SIG_BLOCK, &cleanup, &before);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &before);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) childPid = pid;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (rc != 0) {
    *error = args[0] + ": cannot run: " + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  childPid = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = args[0] + ": failed";
    return false;
  }
  return true;
}

Scratch::~Scratch() {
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
  const int slot = RegisterTemporary(entry.c_str(), folder);
  if (slot < 0) {
    *error = TableFull(entry);
    return "";
  }
  entries.push_back(entry);
  slots.push_back(slot);
  return entry;
}
