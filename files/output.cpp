#include "files/output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/switches.h"

#if VIEWER_WEB
// The web build's C library declares getrandom but has none: getentropy
// gives the same bytes.
extern "C" ssize_t getrandom(void* buffer, size_t size, unsigned) {
  return getentropy(buffer, size) == 0 ? static_cast<ssize_t>(size) : -1;
}
#endif

namespace {

#if VIEWER_WEB
// Nor has it renameat2: every call reports it as missing, so the link and
// plain-rename fallbacks below do the work.
constexpr unsigned RENAME_NOREPLACE = 1, RENAME_EXCHANGE = 2;
int renameat2(int, const char*, int, const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

// ---- Paths ---------------------------------------------------------------

// Copies text into a path buffer; false (ENAMETOOLONG) if it does not fit.
bool CopyPath(char* into, const char* a, const char* b = "", size_t bLength = SIZE_MAX) {
  size_t la = std::strlen(a);
  size_t lb = bLength == SIZE_MAX ? std::strlen(b) : bLength;
  if (la + lb + 1 > OUTPUT_PATH_SIZE) {
    errno = ENAMETOOLONG;
    return false;
  }
  // a or b may be into itself (a path cut to its folder, then extended).
  std::memmove(into, a, la);
  std::memmove(into + la, b, lb);
  into[la + lb] = '\0';
  return true;
}

// Length of the folder part of path, its last '/' included (0: none).
size_t FolderLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// The descriptor a path names directly ("/dev/stdout", "/dev/fd/3", ...), or -1.
int NamedDescriptor(const char* path) {
  if (std::strcmp(path, "/dev/stdin") == 0) return 0;
  if (std::strcmp(path, "/dev/stdout") == 0) return 1;
  if (std::strcmp(path, "/dev/stderr") == 0) return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(path, prefix, n) != 0) continue;
    const char* digits = path + n;
    if (*digits < '0' || *digits > '9') return -1;
    long value = 0;
    for (const char* p = digits; *p; ++p) {
      if (*p < '0' || *p > '9') return -1;
      value = value * 10 + (*p - '0');
      if (value > INT_MAX) return -1;
    }
    return static_cast<int>(value);
  }
  return -1;
}

// Fills the 8 bytes at name with random letters and digits.
void RandomSuffix(char* name) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  uint8_t bytes[8];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^ ++counter;
    for (uint8_t& b : bytes) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<uint8_t>(x >> 56);
    }
  }
  for (int i = 0; i < 8; ++i) name[i] = letters[bytes[i] % (sizeof letters - 1)];
}

// Writes into temp a fresh name ".BASE.XXXXXXXX" beside target, where BASE
// is at most 32 bytes of target's own name (so the name fits NAME_MAX
// whatever the target's length), and calls create(name) until it does not
// fail with EEXIST. Returns create's result (-1 with errno on failure).
template <typename Create>
int WithFreshName(const char* target, char* temp, Create create) {
  size_t folder = FolderLength(target);
  size_t base = std::min<size_t>(std::strlen(target + folder), 32);
  char name[48];
  name[0] = '.';
  std::memcpy(name + 1, target + folder, base);
  name[1 + base] = '.';
  name[2 + base + 8] = '\0';
  for (int attempt = 0; attempt < 100; ++attempt) {
    RandomSuffix(name + 2 + base);
    if (!CopyPath(temp, "", target, folder) || !CopyPath(temp, temp, name)) return -1;
    int result = create(temp);
    if (result >= 0 || errno != EEXIST) return result;
  }
  errno = EEXIST;
  return -1;
}

void SetError(char* error, size_t errorSize, const char* path, const char* what, int code) {
  if (errorSize == 0) return;
  if (code != 0) {
    std::snprintf(error, errorSize, "%s: %s: %s", path, what, std::strerror(code));
  } else {
    std::snprintf(error, errorSize, "%s: %s", path, what);
  }
}

// The reason for an output or folder refused because the table of
// temporaries is full: it could not be removed on a signal.
void SetTableFull(char* error, size_t errorSize, const char* path) {
  if (errorSize == 0) return;
  std::snprintf(error, errorSize, "%s: cannot write: more than %d files and folders at once", path,
                MAX_TEMPORARIES);
}

// What a resolved target is.
enum class TargetState { Missing, Regular, Other, Descriptor };

// Follows path's symlinks into out->target and tells what is there.
// *mode gets a regular target's permission bits, *descriptor the open
// descriptor of a Descriptor target.
bool ResolveTarget(OutputFile* out, TargetState* state, mode_t* mode, int* descriptor, char* error,
                   size_t errorSize) {
  const int base = out->base;
  for (int hop = 0; hop <= 40; ++hop) {
    int fd = NamedDescriptor(out->target);
    if (fd >= 0) {
      int flags = fcntl(fd, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        SetError(error, errorSize, out->path, "cannot write", flags < 0 ? errno : EBADF);
        return false;
      }
      *descriptor = fd;
      *state = TargetState::Descriptor;
      return true;
    }
    struct stat st {};
    if (fstatat(base, out->target, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        SetError(error, errorSize, out->path, "cannot write", errno);
        return false;
      }
      *state = TargetState::Missing;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      char link[OUTPUT_PATH_SIZE];
      ssize_t n = readlinkat(base, out->target, link, sizeof link - 1);
      if (n < 0 || static_cast<size_t>(n) >= sizeof link - 1) {
        SetError(error, errorSize, out->path, "cannot follow the symlink", n < 0 ? errno : ENAMETOOLONG);
        return false;
      }
      link[n] = '\0';
      bool fits = link[0] == '/' ? CopyPath(out->target, link)
                                 : CopyPath(out->target, "", out->target, FolderLength(out->target)) &&
                                       CopyPath(out->target, out->target, link);
      if (!fits) {
        SetError(error, errorSize, out->path, "cannot follow the symlink", ENAMETOOLONG);
        return false;
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      SetError(error, errorSize, out->path, "is a folder", 0);
      return false;
    }
    *state = S_ISREG(st.st_mode) ? TargetState::Regular : TargetState::Other;
    *mode = st.st_mode & 07777;
    return true;
  }
  SetError(error, errorSize, out->path, "cannot follow the symlink", ELOOP);
  return false;
}

// Opens an existing device, FIFO or socket for writing. A FIFO's open waits
// for its reader, until a signal gives the output up. -1 with errno.
int OpenInPlace(int base, const char* target) {
  int fd;
  do {
    fd = openat(base, target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !OutputsInterrupted());
  return fd;
}

// OpenOutput with a choice: an InPlace target is opened now, or left closed
// for the caller to open later (a set writes devices only at commit).
bool Prepare(OutputFile* out, const char* path, unsigned flags, bool openInPlace, char* error,
             size_t errorSize) {
  out->kind = OutputKind::Replace;
  out->base = (flags & OUTPUT_IN_CURRENT_FOLDER) ? AT_FDCWD : OutputBase();
  out->fd = -1;
  out->slot = -1;
  out->writeErrno = 0;
  out->existed = false;
  out->open = false;
  out->temp[0] = '\0';
  if (!CopyPath(out->path, path) || !CopyPath(out->target, path)) {
    std::snprintf(error, errorSize, "%.200s...: %s", path, std::strerror(ENAMETOOLONG));
    return false;
  }
  if (out->path[0] == '\0') {
    SetError(error, errorSize, "(empty name)", "cannot write", ENOENT);
    return false;
  }
  TargetState state = TargetState::Missing;
  mode_t mode = 0;
  int descriptor = -1;
  if (!(flags & OUTPUT_NEW_NAME) && !ResolveTarget(out, &state, &mode, &descriptor, error, errorSize)) {
    return false;
  }
  const int base = out->base;
  switch (state) {
    case TargetState::Descriptor:
      out->kind = OutputKind::Descriptor;
      out->fd = descriptor;
      out->open = true;
      return true;
    case TargetState::Other:
      out->kind = OutputKind::InPlace;
      if (openInPlace) {
        out->fd = OpenInPlace(base, out->target);
        if (out->fd < 0) {
          SetError(error, errorSize, out->path, "cannot write", errno);
          return false;
        }
      }
      out->open = true;
      return true;
    case TargetState::Missing:
    case TargetState::Regular:
      break;
  }
  if (FolderLength(out->target) == std::strlen(out->target)) {
    SetError(error, errorSize, out->path, "is a folder", 0);
    return false;
  }
  // Signals wait until the new temporary is in the table, so a handler
  // that runs RemoveTemporaries never misses one.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  out->fd = WithFreshName(out->target, out->temp, [base](const char* name) {
    return openat(base, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  const int code = errno;
  if (out->fd >= 0) out->slot = RegisterTemporary(out->temp, false, base);
  // A temporary a signal could not remove is not kept.
  const bool full = out->fd >= 0 && out->slot < 0;
  if (full) {
    close(out->fd);
    out->fd = -1;
    unlinkat(base, out->temp, 0);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (out->fd < 0) {
    if (full) {
      SetTableFull(error, errorSize, out->path);
    } else {
      SetError(error, errorSize, out->path, "cannot create a temporary file beside it", code);
    }
    out->temp[0] = '\0';
    return false;
  }
  out->open = true;
  if (state == TargetState::Regular) {
    out->existed = true;
    // Created 0666 less the umask; an existing target keeps its own mode.
    if (fchmod(out->fd, mode) != 0) {
      SetError(error, errorSize, out->path, "cannot keep the mode", errno);
      DiscardOutput(out);
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t size, int* savedErrno) {
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR && !OutputsInterrupted()) continue;
      *savedErrno = errno;
      return false;
    }
    if (n == 0) {
      *savedErrno = EIO;
      return false;
    }
    // A pipe's write is cut short only by a signal: one that gives up outputs.
    if (static_cast<size_t>(n) < size && OutputsInterrupted()) {
      *savedErrno = EINTR;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The temporary has its final name (or there was none): out is done and
// its slot free.
void MarkPlaced(OutputFile* out) {
  ForgetTemporary(out->slot);
  out->slot = -1;
  out->temp[0] = '\0';
  out->open = false;
}

// fsync that accepts descriptors which cannot be synced (pipes, terminals,
// character devices).
bool SyncIfPossible(int fd) {
  if (fsync(fd) == 0) return true;
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EBADF;
}

}  // namespace

// ---- Folders ---------------------------------------------------------------

namespace {

// mkdirat of path, making its missing parents first. *made gets how many
// folders were made, the last of them path itself (its parents before it);
// on failure the ones made are removed again. 0, or the errno.
int MakeFolders(int base, const char* path, int* made) {
  *made = 0;
  if (mkdirat(base, path, 0777) == 0) {
    *made = 1;
    return 0;
  }
  if (errno != ENOENT) return errno;
  char prefix[OUTPUT_PATH_SIZE];
  if (!CopyPath(prefix, path)) return ENAMETOOLONG;
  size_t length = std::strlen(prefix);
  while (length > 1 && prefix[length - 1] == '/') prefix[--length] = '\0';
  size_t deepest = 0;  // length of the deepest folder made
  int code = 0;
  for (size_t end = 1; end <= length && code == 0; ++end) {
    if (end < length && (prefix[end] != '/' || prefix[end - 1] == '/')) continue;
    const char kept = prefix[end];
    prefix[end] = '\0';
    if (mkdirat(base, prefix, 0777) == 0) {
      ++*made;
      deepest = end;
    } else if (errno != EEXIST || end == length) {
      code = errno;
    }
    prefix[end] = kept;
  }
  if (code != 0 && *made > 0) {
    prefix[deepest] = '\0';
    RemoveFolderAndParents(base, prefix, *made - 1);
    *made = 0;
  }
  return code;
}

}  // namespace

bool CreateOutputFolder(const char* path, int* slot, char* error, size_t errorSize) {
  *slot = -1;
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  int made = 0;
  int code = MakeFolders(OutputBase(), path, &made);
  if (code == 0 && made > 0) *slot = RegisterTemporary(path, true, OutputBase(), made - 1);
  // A folder a signal could not remove is not made.
  const bool full = code == 0 && made > 0 && *slot < 0;
  if (full) RemoveFolderAndParents(OutputBase(), path, made - 1);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (full) {
    SetTableFull(error, errorSize, path);
    return false;
  }
  if (code == 0 && made > 0) return true;
  struct stat st {};
  if (code == EEXIST) {
    if (fstatat(OutputBase(), path, &st, 0) == 0 && S_ISDIR(st.st_mode)) return true;
    code = ENOTDIR;
  }
  SetError(error, errorSize, path, "cannot create folder", code);
  return false;
}

void RemoveCreatedFolder(const char*, int* slot) {
  RemoveTemporary(*slot);
  *slot = -1;
}

// ---- One output file ---------------------------------------------------------

bool OpenOutput(OutputFile* out, const char* path, unsigned flags, char* error, size_t errorSize) {
  return Prepare(out, path, flags, true, error, errorSize);
}

bool WriteOutput(OutputFile* out, const void* data, size_t size) {
  if (out->writeErrno != 0) return false;
  if (out->fd < 0) {
    out->writeErrno = EBADF;
    return false;
  }
  return WriteAll(out->fd, static_cast<const uint8_t*>(data), size, &out->writeErrno);
}

bool WriteOutputSink(void* outputFile, const void* data, size_t size) {
  return WriteOutput(static_cast<OutputFile*>(outputFile), data, size);
}

bool CloseOutput(OutputFile* out, OutputSync sync, char* error, size_t errorSize) {
  int code = out->writeErrno;
  if (code == 0 && out->fd >= 0 && sync == OutputSync::File) {
    bool synced = out->kind == OutputKind::Replace ? fsync(out->fd) == 0 : SyncIfPossible(out->fd);
    if (!synced) code = errno;
  }
  if (out->fd >= 0 && out->kind != OutputKind::Descriptor) {
    if (close(out->fd) != 0 && code == 0 && errno != EINTR) code = errno;
  }
  out->fd = -1;
  if (code != 0) {
    SetError(error, errorSize, out->path, "cannot write", code);
    DiscardOutput(out);
    return false;
  }
  return true;
}

bool PlaceOutput(OutputFile* out, char* error, size_t errorSize) {
  if (!out->open) {
    SetError(error, errorSize, out->path, "cannot write", EBADF);
    return false;
  }
  if (out->kind == OutputKind::Replace && renameat(out->base, out->temp, out->base, out->target) != 0) {
    SetError(error, errorSize, out->path, "cannot rename into place", errno);
    DiscardOutput(out);
    return false;
  }
  MarkPlaced(out);
  return true;
}

bool PlaceOutputNew(OutputFile* out, const char* name, bool* taken, char* error, size_t errorSize) {
  *taken = false;
  char target[OUTPUT_PATH_SIZE];
  if (!CopyPath(target, "", out->path, FolderLength(out->path)) || !CopyPath(target, target, name)) {
    SetError(error, errorSize, name, "cannot write", errno);
    DiscardOutput(out);
    return false;
  }
  const int base = out->base;
  int result = renameat2(base, out->temp, base, target, RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No RENAME_NOREPLACE on this file system: a hard link claims the name as atomically.
    result = linkat(base, out->temp, base, target, 0);
    if (result == 0) unlinkat(base, out->temp, 0);
  }
  if (result != 0) {
    if (errno == EEXIST) {
      *taken = true;
      return true;
    }
    SetError(error, errorSize, target, "cannot rename into place", errno);
    DiscardOutput(out);
    return false;
  }
  MarkPlaced(out);
  CopyPath(out->target, target);
  return true;
}

void DiscardOutput(OutputFile* out) {
  if (out->fd >= 0 && out->kind != OutputKind::Descriptor) close(out->fd);
  out->fd = -1;
  if (out->temp[0] != '\0') unlinkat(out->base, out->temp, 0);
  out->temp[0] = '\0';
  ForgetTemporary(out->slot);
  out->slot = -1;
  out->open = false;
}

bool WriteOutputFile(const char* path, const void* data, size_t size, char* error, size_t errorSize) {
  static OutputFile out;  // 12 KiB: kept off the stack
  if (!OpenOutput(&out, path, OUTPUT_DEFAULT, error, errorSize)) return false;
  WriteOutput(&out, data, size);
  return CloseOutput(&out, OutputSync::File, error, errorSize) && PlaceOutput(&out, error, errorSize);
}

bool SyncOutputFolder(const char* folder, char* error, size_t errorSize) {
  int fd = openat(OutputBase(), folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errorSize, folder, "cannot sync", errno);
    return false;
  }
  // The names of the files placed there reach the disk.
  bool ok = fsync(fd) == 0;
  int code = errno;
  close(fd);
  if (!ok) SetError(error, errorSize, folder, "cannot sync", code);
  return ok;
}

// ---- Sets ----------------------------------------------------------------------

bool StageFile(OutputSet* set, const std::string& path, const void* data, size_t size, std::string* error) {
  char message[OUTPUT_PATH_SIZE + 256];
  set->files.emplace_back();
  StagedOutput& staged = set->files.back();
  OutputFile* out = &staged.file;
  bool ok = Prepare(out, path.c_str(), OUTPUT_DEFAULT, false, message, sizeof message);
  if (ok && out->kind != OutputKind::Replace) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    staged.inPlaceData.assign(bytes, bytes + size);
    return true;
  }
  if (ok) {
    WriteOutput(out, data, size);
    ok = CloseOutput(out, OutputSync::File, message, sizeof message);
  }
  if (!ok) {
    set->files.pop_back();
    *error = message;
  }
  return ok;
}

bool StageClaimedFile(OutputSet* set, const std::string& path, const void* data, size_t size,
                      std::string* error) {
  if (!StageFile(set, path, data, size, error)) return false;
  set->files.back().claim = true;
  return true;
}

namespace {

// How far a staged output of a set has come in CommitOutput.
enum class Step { Pending, New, Exchanged, Linked, Replaced };
struct Progress {
  Step step = Step::Pending;
  std::string backup;  // Linked: where the old file waits
};

// Renames f's temporary onto its target, which did not exist when checked.
// A claimed name is never replaced (EEXIST when it appeared meanwhile).
// 0, or the errno of the failure.
int RenameOntoNew(int base, OutputFile* f, bool claim, Progress* progress) {
  int result = renameat2(base, f->temp, base, f->target, RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    if (claim) {
      // A hard link claims the name as atomically.
      result = linkat(base, f->temp, base, f->target, 0);
      if (result == 0) unlinkat(base, f->temp, 0);
    } else {
      result = renameat(base, f->temp, base, f->target);
    }
  }
  if (result != 0) return errno;
  progress->step = Step::New;
  return 0;
}

// Renames f's temporary onto its existing target, swapping the two so the
// old file stays at the temporary name until every rename has worked.
// 0, or the errno of the failure.
int RenameOntoOld(int base, OutputFile* f, Progress* progress) {
  if (renameat2(base, f->temp, base, f->target, RENAME_EXCHANGE) == 0) {
    progress->step = Step::Exchanged;
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No exchange on this file system: keep the old file under a second
  // name (a hard link), then rename over it.
  char backup[OUTPUT_PATH_SIZE];
  int linked = WithFreshName(f->target, backup,
                             [&](const char* name) { return linkat(base, f->target, base, name, 0); });
  if (renameat(base, f->temp, base, f->target) != 0) {
    const int code = errno;
    if (linked == 0) unlinkat(base, backup, 0);
    return code;
  }
  f->temp[0] = '\0';
  if (linked == 0) {
    progress->step = Step::Linked;
    progress->backup = backup;
  } else {
    progress->step = Step::Replaced;
  }
  return 0;
}

}  // namespace

bool CommitOutput(OutputSet* set, std::string* error) {
  char message[OUTPUT_PATH_SIZE + 256];
  const int base = OutputBase();
  std::vector<Progress> progress(set->files.size());
  auto fail = [&](const std::string& reason) {
    *error = reason;
    DiscardOutput(set);
    return false;
  };

  set->nameTaken = false;
  auto taken = [&](const OutputFile& f) {
    set->nameTaken = true;
    SetError(message, sizeof message, f.path, "cannot write", EEXIST);
    return fail(message);
  };

  // Every target is checked before the first rename.
  for (StagedOutput& staged : set->files) {
    OutputFile& f = staged.file;
    if (staged.claim && f.kind != OutputKind::Replace) return taken(f);
    if (f.kind != OutputKind::Replace) continue;
    struct stat st {};
    if (fstatat(base, f.target, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (staged.claim) return taken(f);
      if (!S_ISREG(st.st_mode)) {
        SetError(message, sizeof message, f.path,
                 S_ISDIR(st.st_mode) ? "is a folder" : "was replaced by something other than a file", 0);
        return fail(message);
      }
      f.existed = true;
    } else if (errno == ENOENT) {
      f.existed = false;
    } else {
      SetError(message, sizeof message, f.path, "cannot write", errno);
      return fail(message);
    }
  }

  // Renames; an existing target is swapped with its temporary so the old
  // file stays at the temporary name until every rename has worked.
  // The claimed names first: a set that loses one has placed nothing.
  std::vector<size_t> order;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < set->files.size(); ++i)
      if (set->files[i].claim == (pass == 0)) order.push_back(i);
  size_t failedAt = order.size();  // position in order
  int code = 0;
  for (size_t n = 0; n < order.size(); ++n) {
    const size_t i = order[n];
    OutputFile& f = set->files[i].file;
    if (f.kind != OutputKind::Replace) continue;
    code = f.existed ? RenameOntoOld(base, &f, &progress[i])
                     : RenameOntoNew(base, &f, set->files[i].claim, &progress[i]);
    if (code != 0) {
      failedAt = n;
      break;
    }
  }

  if (failedAt < order.size()) {
    const StagedOutput& failed = set->files[order[failedAt]];
    if (failed.claim && code == EEXIST) {
      set->nameTaken = true;
      SetError(message, sizeof message, failed.file.path, "cannot write", EEXIST);
    } else {
      SetError(message, sizeof message, failed.file.path, "cannot rename into place", code);
    }
    for (size_t n = failedAt; n-- > 0;) {
      const size_t k = order[n];
      OutputFile& f = set->files[k].file;
      switch (progress[k].step) {
        case Step::New:
          unlinkat(base, f.target, 0);
          break;
        case Step::Exchanged:
          // Back again: the old file to the target, the new one to the temporary (removed below).
          renameat2(base, f.temp, base, f.target, RENAME_EXCHANGE);
          break;
        case Step::Linked:
          renameat(base, progress[k].backup.c_str(), base, f.target);
          break;
        case Step::Replaced:
        case Step::Pending:
          break;
      }
      if (progress[k].step == Step::New) f.temp[0] = '\0';
    }
    return fail(message);
  }

  // Done: the old files go, then the in-place targets are written.
  bool ok = true;
  for (size_t i = 0; i < set->files.size(); ++i) {
    StagedOutput& staged = set->files[i];
    OutputFile& f = staged.file;
    if (progress[i].step == Step::Exchanged) unlinkat(base, f.temp, 0);
    if (progress[i].step == Step::Linked) unlinkat(base, progress[i].backup.c_str(), 0);
    if (f.kind == OutputKind::Replace) {
      MarkPlaced(&f);
      continue;
    }
    if (!ok) continue;
    if (f.kind == OutputKind::InPlace) {
      f.fd = OpenInPlace(base, f.target);
      if (f.fd < 0) {
        SetError(message, sizeof message, f.path, "cannot write", errno);
        ok = false;
        continue;
      }
    }
    WriteOutput(&f, staged.inPlaceData.data(), staged.inPlaceData.size());
    if (!CloseOutput(&f, OutputSync::File, message, sizeof message)) ok = false;
    f.open = false;
  }
  set->files.clear();
  if (!ok) *error = message;
  return ok;
}

void DiscardOutput(OutputSet* set) {
  for (StagedOutput& staged : set->files) DiscardOutput(&staged.file);
  set->files.clear();
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error) {
  OutputSet set;
  if (!StageFile(&set, path, data, size, error)) return false;
  return CommitOutput(&set, error);
}
