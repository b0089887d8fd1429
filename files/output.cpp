// One output of the one writer: opened (a temporary beside its target, or
// the device, FIFO or descriptor itself), written, closed and placed.
#include "files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "files/output_internal.h"

using namespace writer;

namespace {

// Loops because write may take fewer bytes than asked: of 10 bytes with 4 taken, p moves on by 4
// and size becomes 6. A size of 0 succeeds without a call. On failure the bytes already taken stay
// written.
bool WriteAll(int fd, const uint8_t* p, size_t size, int* savedErrno) {
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      // A signal before any byte was taken is only a reason to try again, unless it is one that
      // gives up the outputs.
      if (errno == EINTR && !OutputsInterrupted()) continue;
      *savedErrno = errno;
      return false;
    }
    // A return of 0 sets no errno and trying again could loop forever, so it becomes EIO.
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

// fsync that accepts descriptors which cannot be synced (pipes, terminals,
// character devices).
bool SyncIfPossible(int fd) {
  // An error such as EIO or ENOSPC still counts as a failure, with errno left for CloseOutput to
  // read.
  if (fsync(fd) == 0) return true;
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EBADF;
}

}  // namespace

namespace writer {

int OpenInPlace(int base, const char* target) {
  int fd;
  do {
    // No O_CREAT, as the target already exists. O_NOCTTY keeps a terminal from becoming the
    // controlling terminal of the process.
    fd = openat(base, target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !OutputsInterrupted());
  return fd;
}

bool Prepare(OutputFile* out, const char* path, unsigned flags, bool openInPlace, char* error,
             size_t errorSize) {
  // The fields are overwritten without closing or removing anything, so an output still in use
  // must be placed or discarded before it is opened again.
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
  // With OUTPUT_NEW_NAME, state stays Missing and target stays the path as given, so the code
  // below goes straight to the temporary.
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
      // Without openInPlace, fd stays -1 although the output counts as open, and WriteOutput fails
      // with EBADF until the caller opens the target.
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
  // The two lengths are equal only when the target ends in '/': "dumps/" gives 6 and 6, which
  // leaves no file name to put a temporary beside.
  if (FolderLength(out->target) == std::strlen(out->target)) {
    SetError(error, errorSize, out->path, "is a folder", 0);
    return false;
  }
  // Signals wait until the new temporary is in the table, so a handler
  // that runs RemoveTemporaries never misses one.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  // O_EXCL makes a name already in use fail with EEXIST, on which WithFreshName tries another one.
  out->fd = WithFreshName(out->target, out->temp, [base](const char* name) {
    return openat(base, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  // Saved here because the registration, close, unlinkat and sigprocmask below may change errno.
  const int code = errno;
  if (out->fd >= 0) out->slot = RegisterTemporary(out->temp, false, base);
  // A temporary a signal could not remove is not kept.
  const bool full = out->fd >= 0 && out->slot < 0;
  if (full) {
    close(out->fd);
    out->fd = -1;
    unlinkat(base, out->temp, 0);
  }
  // Restores the caller's own mask. A signal that waited arrives now, when the temporary is either
  // registered or removed again.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (out->fd < 0) {
    if (full) {
      SetTableFull(error, errorSize, out->path);
    } else {
      SetError(error, errorSize, out->path, "cannot create a temporary file beside it", code);
    }
    // After a failed create, temp may still hold the last name tried, which can be another
    // writer's file. Emptied, so that a later DiscardOutput does not unlink it.
    out->temp[0] = '\0';
    return false;
  }
  out->open = true;
  if (state == TargetState::Regular) {
    out->existed = true;
    // Created 0666 less the umask; an existing target keeps its own mode.
    if (fchmod(out->fd, mode) != 0) {
      // The message comes before DiscardOutput, whose close and unlinkat may change errno.
      SetError(error, errorSize, out->path, "cannot keep the mode", errno);
      DiscardOutput(out);
      return false;
    }
  }
  return true;
}

// Called after the rename, so the temporary stays registered until it has its final name. The
// empty temp keeps a later DiscardOutput from unlinking anything.
void MarkPlaced(OutputFile* out) {
  ForgetTemporary(out->slot);
  out->slot = -1;
  out->temp[0] = '\0';
  out->open = false;
}

}  // namespace writer

bool OpenOutput(OutputFile* out, const char* path, unsigned flags, char* error, size_t errorSize) {
  return Prepare(out, path, flags, true, error, errorSize);
}

bool WriteOutput(OutputFile* out, const void* data, size_t size) {
  // After a failed write nothing more is written, so no later bytes can follow a gap.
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
  // The first error wins: a failed write skips the fsync, and an error from close counts only when
  // there was none before it.
  int code = out->writeErrno;
  if (code == 0 && out->fd >= 0 && sync == OutputSync::File) {
    // A temporary is a regular file and must really sync; a device, pipe or terminal may be unable
    // to.
    bool synced = out->kind == OutputKind::Replace ? fsync(out->fd) == 0 : SyncIfPossible(out->fd);
    if (!synced) code = errno;
  }
  if (out->fd >= 0 && out->kind != OutputKind::Descriptor) {
    // Linux has released the descriptor even when close reports EINTR, so this is neither repeated
    // nor taken as a failure.
    if (close(out->fd) != 0 && code == 0 && errno != EINTR) code = errno;
  }
  // Cleared before DiscardOutput below, which would otherwise close the same number a second time.
  out->fd = -1;
  if (code != 0) {
    SetError(error, errorSize, out->path, "cannot write", code);
    DiscardOutput(out);
    return false;
  }
  return true;
}

bool PlaceOutput(OutputFile* out, char* error, size_t errorSize) {
  // CloseOutput clears open when it fails, and so does an earlier placing, so neither a failed
  // output nor a finished one is renamed here.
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
  // Joins the folder of the opened path with name: "shots/x.png" and "a.png" give "shots/a.png".
  if (!CopyPath(target, "", out->path, FolderLength(out->path)) || !CopyPath(target, target, name)) {
    SetError(error, errorSize, name, "cannot write", errno);
    DiscardOutput(out);
    return false;
  }
  const int base = out->base;
  // Fails with EEXIST instead of replacing, so the check for a free name and the claim are one
  // step.
  int result = renameat2(base, out->temp, base, target, RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No RENAME_NOREPLACE on this file system: a hard link claims the name as atomically.
    result = linkat(base, out->temp, base, target, 0);
    // The link leaves the file with two names; the temporary one goes.
    if (result == 0) unlinkat(base, out->temp, 0);
  }
  if (result != 0) {
    // Nothing is discarded here: temp, slot and open stay as they are, so the caller can call
    // again with another name or must discard the output.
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

// The unlink comes before the slot is forgotten, so a signal in between still finds the temporary
// registered. Every field tested here is reset, which makes a second call harmless.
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
  // All calls share this one object, so two must not run at the same time.
  static OutputFile out;  // 12 KiB: kept off the stack
  if (!OpenOutput(&out, path, OUTPUT_DEFAULT, error, errorSize)) return false;
  // The result can be ignored: CloseOutput reports the remembered error and removes the temporary.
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
  // Kept before close, which may change errno.
  int code = errno;
  close(fd);
  if (!ok) SetError(error, errorSize, folder, "cannot sync", code);
  return ok;
}
