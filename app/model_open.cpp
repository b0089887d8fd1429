#include "app/model_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/temporaries.h"

extern char** environ;

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Fail(const std::string& message) { std::fprintf(stderr, "viewer: %s\n", message.c_str()); }

// The running program's folder with its final '/', "" when unknown.
std::string ProgramFolder() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string folder(self);
  return folder.substr(0, folder.rfind('/') + 1);
}

// makeworld beside the viewer (an installed tree), else in tools/ below it
// (the build tree).
std::string FindMakeworld(std::string* error) {
  const std::string folder = ProgramFolder();
  for (const std::string& candidate : {folder + "makeworld", folder + "tools/makeworld"})
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  *error = "cannot find makeworld, which imports the model, beside " + folder + " or in " + folder + "tools/";
  return "";
}

// path made absolute against the current folder: the viewer changes folder
// before the world is removed.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

// The private folder, made and registered with every signal held off in
// between, so that an interrupted run never leaves it behind.
bool MakeTemporaryFolder(ModelWorld* world) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = AbsolutePath(std::string(base && *base ? base : "/tmp") + "/viewer-XXXXXX");
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const bool made = mkdtemp(pattern.data()) != nullptr;
  const int code = errno;
  const int slot = made ? RegisterTemporary(pattern.c_str(), true, AT_FDCWD) : -1;
  if (made && slot < 0) rmdir(pattern.c_str());
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!made) {
    Fail(pattern + ": cannot create a folder for the model's world: " + std::strerror(code));
    return false;
  }
  if (slot < 0) {
    Fail(pattern + ": cannot write: more than " + std::to_string(MAX_TEMPORARIES) +
         " files and folders at once");
    return false;
  }
  world->folder = pattern;
  world->temporary = true;
  world->slots.push_back(slot);
  return true;
}

// Removes every file in folder (makeworld writes no subfolders).
void EmptyFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      unlinkat(dirfd(dir), entry->d_name, 0);
  closedir(dir);
}

// Registers each file makeworld wrote, after the folder, so that a signal
// removes them before it. False (after saying why) when the table is full.
bool RegisterWorldFiles(ModelWorld* world) {
  DIR* dir = opendir(world->folder.c_str());
  if (!dir) {
    Fail(world->folder + ": cannot read the model's world: " + std::strerror(errno));
    return false;
  }
  bool ok = true;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = world->folder + "/" + entry->d_name;
    const int slot = RegisterTemporary(path.c_str(), false, AT_FDCWD);
    world->files.push_back(path);  // removed at the end even when not registered
    if (slot < 0) {
      Fail(path + ": cannot write: more than " + std::to_string(MAX_TEMPORARIES) +
           " files and folders at once");
      ok = false;
      break;
    }
    world->slots.push_back(slot);
  }
  closedir(dir);
  return ok;
}

// Copies makeworld's report from fd to standard error as it comes, line by
// line; for a temporary world without the line that says how to view the
// folder again, which is gone once the run ends.
struct ReportFilter {
  bool temporary = false;
  std::string pending;  // the start of a line not yet ended
  void Take(const char* data, size_t size, bool ended) {
    pending.append(data, size);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      Write(pending.substr(start, end + 1 - start));
    pending.erase(0, start);
    if (ended && !pending.empty()) Write(pending + "\n");
  }
  void Write(const std::string& line) const {
    if (temporary && line.compare(0, sizeof VIEW_AGAIN - 1, VIEW_AGAIN) == 0) return;
    std::fputs(line.c_str(), stderr);
  }
  static constexpr char VIEW_AGAIN[] = "makeworld: view it with: ";
};

// Runs makeworld to its end with standard input from /dev/null, its
// messages onto standard error and its report through ReportFilter. A
// clean-up signal meanwhile is passed on to it and waited for; then a
// temporary world's files go and the signal is taken as at any other moment
// (the folder goes, the process ends). True when makeworld exits 0;
// otherwise its own message has been printed, or "viewer: reason". A
// temporary world's files are registered before the signals are let in.
bool RunMakeworld(std::vector<std::string> args, ModelWorld* world) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    Fail(std::string("cannot run makeworld: ") + std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The signals are read from signalfd below; the child starts with the
  // mask as it was, and SIGPIPE (ignored here) back at its default.
  sigset_t waited, before, pipeSignal;
  sigemptyset(&waited);
  for (int signal : CLEANUP_SIGNALS) sigaddset(&waited, signal);
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigprocmask(SIG_BLOCK, &waited, &before);
  const int signals = signalfd(-1, &waited, SFD_CLOEXEC);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &before);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::fflush(nullptr);
  pid_t pid = 0;
  const int rc =
      signals < 0 ? errno : posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  auto finish = [&] {
    close(report[0]);
    if (signals >= 0) close(signals);
    sigprocmask(SIG_SETMASK, &before, nullptr);
  };
  if (rc != 0) {
    finish();
    Fail(args[0] + ": cannot run: " + std::strerror(rc));
    return false;
  }
  ReportFilter filter;
  filter.temporary = world->temporary;
  for (;;) {
    pollfd ready[2] = {{report[0], POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) continue;  // EINTR
    if (ready[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signals, &info, sizeof info) != sizeof info) continue;
      const int signal = static_cast<int>(info.ssi_signo);
      kill(pid, signal);
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (world->temporary) EmptyFolder(world->folder);
      raise(signal);  // pending until the mask is put back, then handled as usual
      finish();
      return false;
    }
    if (ready[0].revents == 0) continue;
    char chunk[4096];
    const ssize_t n = read(report[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    filter.Take(chunk, n > 0 ? static_cast<size_t>(n) : 0, n <= 0);
    if (n <= 0) break;  // makeworld is done with its report
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Still before any signal: a temporary world's files are in the table, or gone.
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status)) Fail(args[0] + ": ended by signal " + std::to_string(WTERMSIG(status)));
  if (ok && world->temporary) ok = RegisterWorldFiles(world);
  if (!ok && world->temporary) EmptyFolder(world->folder);
  finish();
  return ok;
}

}  // namespace

bool ImportModelWorld(const ViewerOptions& options, ModelWorld* world) {
  struct stat model;
  if (stat(options.model.c_str(), &model) != 0) {
    const int code = errno;
    Fail(options.model + (code == ENOENT ? std::string(": model file not found")
                                         : ": cannot open: " + std::string(std::strerror(code))));
    return false;
  }
  std::string error;
  std::string makeworld = FindMakeworld(&error);
  if (makeworld.empty()) {
    Fail(error);
    return false;
  }
  if (!options.saveWorld.empty()) {
    struct stat info;
    if (stat((options.saveWorld + "/world.wdb").c_str(), &info) == 0) {
      Fail(options.saveWorld + ": already holds a world (world.wdb); give --save-world a folder without one");
      return false;
    }
    world->folder = options.saveWorld;
  } else if (!MakeTemporaryFolder(world)) {
    return false;
  }
  std::vector<std::string> args = {makeworld, "-o", world->folder};
  if (!options.up.empty()) args.insert(args.end(), {"--up", options.up});
  if (options.split) args.push_back("--split");
  if (options.flip) args.push_back("--flip");
  args.insert(args.end(), {"--", options.model});  // a model named "-x" is no option
  if (!RunMakeworld(args, world)) {
    RemoveModelWorld(world);
    return false;
  }
  return true;
}

void RemoveModelWorld(ModelWorld* world) {
  if (world->temporary) {
    for (auto it = world->files.rbegin(); it != world->files.rend(); ++it) unlink(it->c_str());
    rmdir(world->folder.c_str());
  }
  for (int slot : world->slots) ForgetTemporary(slot);
  *world = ModelWorld();
}
