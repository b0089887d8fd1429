// Paths and temporaries of the one writer: path buffers, the resolution of
// a target's symlinks, fresh temporary names and the folders made for
// outputs.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "files/output.h"
#include "files/output_internal.h"

using namespace writer;

namespace {

// The descriptor a path names directly ("/dev/stdout", "/dev/fd/3", ...), or -1.
int NamedDescriptor(const char* path) {
  // Descriptor 0 is only named here; ResolveTarget refuses it when it is not open for writing.
  if (std::strcmp(path, "/dev/stdin") == 0) return 0;
  if (std::strcmp(path, "/dev/stdout") == 0) return 1;
  if (std::strcmp(path, "/dev/stderr") == 0) return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(path, prefix, n) != 0) continue;
    const char* digits = path + n;
    // At least one digit and nothing but digits: "/dev/fd/3" gives 3, while "/dev/fd/" and
    // "/dev/fd/3x" give -1 and are treated as ordinary paths.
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

// mkdirat of path, making its missing parents first. *made gets how many
// folders were made, the last of them path itself (its parents before it);
// on failure the ones made are removed again. 0, or the errno.
int MakeFolders(int base, const char* path, int* made) {
  *made = 0;
  // Enough when only the last folder is missing. For a path that already exists the EEXIST is
  // returned, and CreateOutputFolder checks what is there.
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
  // Cuts the path at the end of each component and makes what stands before the cut: "a/b/c" is
  // cut at 1, 3 and 5, for "a", "a/b" and "a/b/c". Starting at 1 passes over a leading '/', and
  // the second slash of "a//b" is skipped.
  for (size_t end = 1; end <= length && code == 0; ++end) {
    if (end < length && (prefix[end] != '/' || prefix[end - 1] == '/')) continue;
    const char kept = prefix[end];
    prefix[end] = '\0';
    if (mkdirat(base, prefix, 0777) == 0) {
      ++*made;
      // A parent that exists is fine, but for path itself, at end == length, EEXIST is returned to
      // the caller.
      deepest = end;
    } else if (errno != EEXIST || end == length) {
      code = errno;
    }
    prefix[end] = kept;
  }
  // With "a" already there, "a/b" made and "a/b/c" failed, deepest is 3 and *made is 1: "a/b" is
  // removed with 0 parents, and "a" stays. code still holds the errno of the failure.
  if (code != 0 && *made > 0) {
    prefix[deepest] = '\0';
    RemoveFolderAndParents(base, prefix, *made - 1);
    *made = 0;
  }
  return code;
}

}  // namespace

namespace writer {

bool CopyPath(char* into, const char* a, const char* b, size_t bLength) {
  // Both lengths are taken before any byte moves, since the copy may overwrite the terminator of a
  // or b.
  size_t la = std::strlen(a);
  size_t lb = bLength == SIZE_MAX ? std::strlen(b) : bLength;
  // The 1 is for the terminator. When the result does not fit, into is left untouched.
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

// "shots/a.png" gives 6 and "a.png" gives 0. A path ending in '/' gives its whole length, by which
// Prepare recognizes a folder.
size_t FolderLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

void RandomSuffix(char* name) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  uint8_t bytes[8];
  // GRND_NONBLOCK makes the call fail rather than wait when the system has no randomness ready
  // yet; the clock then takes its place.
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The process id separates processes that read the same time, and the counter separates calls
    // within one process. A clash is still possible, which is why WithFreshName retries on EEXIST.
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^ ++counter;
    for (uint8_t& b : bytes) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      // The top byte is taken because the low bits of such a generator repeat after short periods.
      b = static_cast<uint8_t>(x >> 56);
    }
  }
  // sizeof counts the terminator, so the remainder is by 62. Exactly 8 bytes are written and no
  // terminator, which the caller must supply.
  for (int i = 0; i < 8; ++i) name[i] = letters[bytes[i] % (sizeof letters - 1)];
}

void SetError(char* error, size_t errorSize, const char* path, const char* what, int code) {
  if (errorSize == 0) return;
  if (code != 0) {
    std::snprintf(error, errorSize, "%s: %s: %s", path, what, std::strerror(code));
  } else {
    std::snprintf(error, errorSize, "%s: %s", path, what);
  }
}

void SetTableFull(char* error, size_t errorSize, const char* path) {
  if (errorSize == 0) return;
  std::snprintf(error, errorSize, "%s: cannot write: more than %d files and folders at once", path,
                MAX_TEMPORARIES);
}

bool ResolveTarget(OutputFile* out, TargetState* state, mode_t* mode, int* descriptor, char* error,
                   size_t errorSize) {
  const int base = out->base;
  // A chain of 40 links still resolves, as the last round looks at the file it ends in. A longer
  // chain, or a loop, leaves with ELOOP.
  for (int hop = 0; hop <= 40; ++hop) {
    // Asked before fstatat, because "/dev/stdout" is itself a symlink on Linux, and in every
    // round, because a link may lead to such a name.
    int fd = NamedDescriptor(out->target);
    if (fd >= 0) {
      int flags = fcntl(fd, F_GETFL);
      // A closed or read-only descriptor is refused now instead of at the first write.
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        SetError(error, errorSize, out->path, "cannot write", flags < 0 ? errno : EBADF);
        return false;
      }
      *descriptor = fd;
      *state = TargetState::Descriptor;
      return true;
    }
    struct stat st {};
    // The link itself is examined, not what it points to, so that out->target can be rewritten one
    // link at a time.
    if (fstatat(base, out->target, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing name is no error. This includes a link to a file that does not exist yet:
      // out->target then names the file to create.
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
      // readlinkat cuts a long link silently and adds no terminator, so a completely filled buffer
      // counts as too long.
      if (n < 0 || static_cast<size_t>(n) >= sizeof link - 1) {
        SetError(error, errorSize, out->path, "cannot follow the symlink", n < 0 ? errno : ENAMETOOLONG);
        return false;
      }
      link[n] = '\0';
      // A relative link is taken from the folder that holds it: "dir/link" pointing to "x" is cut
      // to "dir/" and becomes "dir/x". An absolute one replaces the whole target.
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

}  // namespace writer

// ---- Folders ---------------------------------------------------------------

bool CreateOutputFolder(const char* path, int* slot, char* error, size_t errorSize) {
  *slot = -1;
  sigset_t all, before;
  // No handler can run between making the folders and registering them, when they would be left
  // behind.
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  int made = 0;
  int code = MakeFolders(OutputBase(), path, &made);
  // made counts path itself, so the number of parents made with it is one less: "a/b/c" with only
  // "a" there gives made 2 and 1 parent.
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
    // Flags of 0 follow symlinks, so a link to a folder is accepted. *slot stays -1, which marks
    // the folder as not made here.
    if (fstatat(OutputBase(), path, &st, 0) == 0 && S_ISDIR(st.st_mode)) return true;
    code = ENOTDIR;
  }
  // An empty path arrives with code 0, since MakeFolders finds no component to make, and the
  // message then ends without an errno text.
  SetError(error, errorSize, path, "cannot create folder", code);
  return false;
}

void RemoveCreatedFolder(const char*, int* slot) {
  // The slot alone identifies the folder and the parents registered with it, so the path is not
  // needed.
  RemoveTemporary(*slot);
  *slot = -1;
}
