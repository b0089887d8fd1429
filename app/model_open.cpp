#include "app/model_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/output.h"
#include "files/programs.h"
#include "files/temporaries.h"

namespace {

void Fail(const std::string& message) { std::fprintf(stderr, "viewer: %s\n", message.c_str()); }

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

// A temporary world's folder is named viewer-XXXXXX and holds OWNER_FILE,
// "PID START PIDNS": the viewer that made it, its start time (clock ticks
// after boot, /proc/PID/stat) against a reused process number, and its
// process-number namespace (/proc/self/ns/pid), in which alone the number
// means that process. A later run removes the folders whose owner is gone.
constexpr char FOLDER_PREFIX[] = "viewer-";
constexpr size_t FOLDER_NAME_SIZE = sizeof FOLDER_PREFIX - 1 + 6;
constexpr char OWNER_FILE[] = ".viewer-owner";

// The start time of process pid, "" when it is gone or /proc cannot tell.
std::string StartTime(const std::string& pid) {
  char text[1024];
  const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return "";
  text[n] = '\0';
  // After the name in parentheses: the state (field 3) .. the start time (field 22).
  const char* p = std::strrchr(text, ')');
  for (int field = 2; p && field < 22; ++field) p = std::strchr(p + 1, ' ');
  if (!p) return "";
  return std::string(p + 1, std::strcspn(p + 1, " "));
}

std::string PidNamespace() {
  char link[64];
  const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
}

// This process as OWNER_FILE records it; "" without /proc.
std::string OwnerRecord() {
  const std::string pid = std::to_string(getpid()), start = StartTime(pid), space = PidNamespace();
  return start.empty() || space.empty() ? "" : pid + " " + start + " " + space + "\n";
}

// Removes path and everything below it, never following a symbolic link.
void RemoveWhole(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat*, int, FTW*) {
        remove(entry);  // what cannot be removed stays; the rest goes
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// True when folder (in base) is a temporary world of this user whose owner
// process, of this namespace, is gone; a folder without an owner record (in
// the making, or not the viewer's) is never stale.
bool IsStale(const std::string& folder, const std::string& space) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
  char text[160];
  const int fd = open((folder + "/" + OWNER_FILE).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  char pid[24], start[24], recorded[64];
  if (std::sscanf(text, "%23[0-9] %23[0-9] %63s", pid, start, recorded) != 3 || recorded != space)
    return false;
  return StartTime(pid) != start;  // gone, or its number now another process's
}

// Removes the temporary worlds under base that runs which are gone left
// behind (killed beyond any clean-up).
void RemoveStaleFolders(const std::string& base) {
  const std::string space = PidNamespace();
  DIR* dir = space.empty() ? nullptr : opendir(base.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() == FOLDER_NAME_SIZE && name.compare(0, sizeof FOLDER_PREFIX - 1, FOLDER_PREFIX) == 0 &&
        IsStale(base + "/" + name, space))
      stale.push_back(base + "/" + name);
  }
  closedir(dir);
  for (const std::string& folder : stale) RemoveWhole(folder);
}

// The private folder, made and registered with every signal held off in
// between, so that an interrupted run never leaves it behind; it records
// its owner for later runs.
bool MakeTemporaryFolder(ModelWorld* world) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = AbsolutePath(tmp && *tmp ? tmp : "/tmp");
  RemoveStaleFolders(base);
  std::string pattern = base + "/" + FOLDER_PREFIX + "XXXXXX";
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
  // Registered before it is written, so that a signal never leaves it.
  const std::string owner = pattern + "/" + OWNER_FILE, record = OwnerRecord();
  const int ownerSlot = record.empty() ? -1 : RegisterTemporary(owner.c_str(), false, AT_FDCWD);
  if (ownerSlot >= 0) {
    world->slots.push_back(ownerSlot);
    char error[OUTPUT_PATH_SIZE + 200];
    WriteOutputFile(owner.c_str(), record.data(), record.size(), error,
                    sizeof error);  // without it: never stale
  }
  return true;
}

// Removes everything in folder.
void EmptyFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> entries;
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      entries.push_back(folder + "/" + entry->d_name);
  closedir(dir);
  for (const std::string& entry : entries) RemoveWhole(entry);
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
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
        std::strcmp(entry->d_name, OWNER_FILE) == 0)
      continue;
    const std::string path = world->folder + "/" + entry->d_name;
    const int slot = RegisterTemporary(path.c_str(), false, AT_FDCWD);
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

// Copies makeworld's report to standard error as it comes, line by line;
// for a temporary world without the line that says how to view the folder
// again, which is gone once the run ends. That line ends with the folder's
// name (perhaps quoted), so a folder whose path holds a line end drops
// whole.
struct ReportFilter {
  bool temporary = false;
  std::string folderName;               // the temporary folder's own name, viewer-XXXXXX
  std::string pending;                  // the start of a line not yet ended
  bool dropping = false;                // within the line to drop
  std::vector<std::string> untextured;  // the lines that say a part was left untextured, and why
  void Take(const char* data, size_t size, bool ended) {
    pending.append(data, size);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      Write(pending.substr(start, end + 1 - start));
    pending.erase(0, start);
    if (ended && !pending.empty()) Write(pending + "\n");
  }
  void Write(const std::string& line) {
    if (temporary && line.compare(0, sizeof VIEW_AGAIN - 1, VIEW_AGAIN) == 0) dropping = true;
    if (!dropping) {
      std::fputs(line.c_str(), stderr);
      for (const char* ending : UNTEXTURED)
        if (line.size() > std::strlen(ending) &&
            line.compare(line.size() - std::strlen(ending), std::strlen(ending), ending) == 0)
          untextured.push_back(line.substr(0, line.size() - 1));
      return;
    }
    const size_t end = line.find_last_not_of("'\"\n");
    const std::string text = line.substr(0, end == std::string::npos ? 0 : end + 1);
    dropping = !(text.size() >= folderName.size() &&
                 text.compare(text.size() - folderName.size(), folderName.size(), folderName) == 0);
  }
  static constexpr char VIEW_AGAIN[] = "makeworld: view it with: ";
  // How makeworld's report ends a line about a picture or a material file
  // it could not read, whose part is then untextured.
  static constexpr const char* UNTEXTURED[] = {"; its triangles are shaded as untextured\n",
                                               "; the model is read without it\n"};
};

// What the window shows of the report's untextured lines: the first, short
// ("picture NAME: why" for "picture NAME: could not be read (PATH: why)"),
// and how many more there are.
std::string UntexturedNote(const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  constexpr char PREFIX[] = "makeworld: ";
  constexpr char UNREAD[] = "could not be read (";
  std::string first = lines[0];
  if (first.compare(0, sizeof PREFIX - 1, PREFIX) == 0) first.erase(0, sizeof PREFIX - 1);
  first.erase(first.rfind("; "));  // "; its triangles are shaded as untextured"
  const size_t unread = first.find(UNREAD);
  if (unread != std::string::npos && first.back() == ')') {
    std::string why = first.substr(unread + sizeof UNREAD - 1);
    why.pop_back();
    const size_t colon = why.rfind(": ");
    if (colon != std::string::npos) why.erase(0, colon + 2);
    first = first.substr(0, unread) + why;
  }
  std::string note = "untextured: " + first;
  if (lines.size() > 1) note += " (" + std::to_string(lines.size() - 1) + " more in the report)";
  return note;
}

// What RunMakeworld's child runner calls back.
struct MakeworldRun {
  ReportFilter filter;
  ModelWorld* world;
  bool registered = true;  // the world's files are in the clean-up table (or none need be)
};

void PassReport(void* context, const char* data, size_t size, bool ended) {
  static_cast<MakeworldRun*>(context)->filter.Take(data, size, ended);
}

// Still before any signal is let in: a temporary world's files are put in
// the clean-up table, or removed after a signal or a failure.
void ImportEnded(void* context, int status, int signal) {
  MakeworldRun* run = static_cast<MakeworldRun*>(context);
  if (!run->world->temporary) return;
  if (signal == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    run->registered = RegisterWorldFiles(run->world);
  else
    EmptyFolder(run->world->folder);
}

// Runs makeworld to its end with standard input from /dev/null, its
// messages onto standard error and its report through ReportFilter; a
// clean-up signal meanwhile is passed on to it, then taken as at any other
// moment (files/programs.h). Returns the exit status the run ends with: 0
// when makeworld exits 0, 2 after its usage error, else 1 after its own
// message or "viewer: reason".
int RunMakeworld(const std::vector<std::string>& args, ModelWorld* world) {
  MakeworldRun run;
  run.filter.temporary = world->temporary;
  run.filter.folderName = world->folder.substr(world->folder.rfind('/') + 1);
  run.world = world;
  ChildProgram program;
  program.args = args;
  program.output = PassReport;
  program.mergeErrors = true;  // its messages and notes go through the filter too, in order
  program.ended = ImportEnded;
  program.context = &run;
  std::string error;
  const int status = RunChildProgram(program, &error);
  if (status < 0) {
    Fail(error);
    return 1;
  }
  if (WIFSIGNALED(status)) Fail(args[0] + ": ended by signal " + std::to_string(WTERMSIG(status)));
  const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (exit != 0) return exit == EXIT_USAGE ? EXIT_USAGE : 1;
  world->note = UntexturedNote(run.filter.untextured);
  return run.registered ? 0 : 1;
}

}  // namespace

int ImportModelWorld(const ViewerOptions& options, ModelWorld* world) {
  struct stat model;
  if (stat(options.model.c_str(), &model) != 0) {
    const int code = errno;
    Fail(options.model + (code == ENOENT ? std::string(": model file not found")
                                         : ": cannot open: " + std::string(std::strerror(code))));
    return 1;
  }
  std::string error;
  std::string makeworld = FindMakeworld(&error);
  if (makeworld.empty()) {
    Fail(error);
    return 1;
  }
  if (!options.saveWorld.empty()) {
    struct stat info;
    if (!options.force && stat((options.saveWorld + "/world.wdb").c_str(), &info) == 0) {
      Fail(options.saveWorld + ": already holds a world (world.wdb); give --save-world a folder without one");
      return 1;
    }
    world->folder = options.saveWorld;
  } else if (!MakeTemporaryFolder(world)) {
    return 1;
  }
  std::vector<std::string> args = {makeworld, "-o", world->folder};
  if (!options.up.empty()) args.insert(args.end(), {"--up", options.up});
  if (options.split) args.push_back("--split");
  if (options.flip) args.push_back("--flip");
  args.insert(args.end(), options.importOptions.begin(), options.importOptions.end());
  args.insert(args.end(), {"--", options.model});  // a model named "-x" is no option
  const int status = RunMakeworld(args, world);
  if (status != 0) RemoveModelWorld(world);
  return status;
}

void RemoveModelWorld(ModelWorld* world) {
  if (world->temporary) RemoveWhole(world->folder);
  for (int slot : world->slots) ForgetTemporary(slot);
  *world = ModelWorld();
}
