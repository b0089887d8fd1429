#include "files/numbered_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/output_internal.h"

using writer::SetError;

namespace {

// A frame's name of the folder: prefix, one digit or more, extension.
bool IsFrameName(const NumberedOutput& out, const char* name) {
  const size_t prefix = std::strlen(out.prefix);
  if (std::strncmp(name, out.prefix, prefix) != 0) return false;
  const char* p = name + prefix;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return std::strcmp(p, out.extension) == 0;
}

// The path of frame number in out's folder; too long a path is refused by
// OpenOutput.
void FramePath(const NumberedOutput& out, long number, char (&path)[OUTPUT_PATH_SIZE + 64]) {
  std::snprintf(path, sizeof path, "%s/%s%0*ld%s", out.folder, out.prefix, NUMBERED_DIGITS, number,
                out.extension);
}

// Removes the frames of an earlier run from the open folder dir, or refuses
// them without force. False with the reason.
bool ClearEarlierFrames(const NumberedOutput& out, DIR* dir, bool force, char* error, size_t errorSize) {
  std::vector<std::string> frames;
  while (dirent* entry = readdir(dir)) {
    if (IsFrameName(out, entry->d_name)) frames.push_back(entry->d_name);
  }
  if (!frames.empty() && !force) {
    std::snprintf(error, errorSize, "%s: holds %zu frames of an earlier run; --force removes them first",
                  out.folder, frames.size());
    return false;
  }
  for (const std::string& name : frames) {
    if (unlinkat(dirfd(dir), name.c_str(), 0) != 0) {
      std::snprintf(error, errorSize, "%s/%s: cannot remove: %s", out.folder, name.c_str(),
                    std::strerror(errno));
      return false;
    }
  }
  return true;
}

// The preparation after the folder exists: a readable folder, cleared of
// earlier frames, where the first frame's temporary can be made.
bool PrepareFolder(NumberedOutput* out, bool force, char* error, size_t errorSize) {
  const int fd = openat(OutputBase(), out->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    if (errno == ENOTDIR) {
      SetError(error, errorSize, out->folder, "not a folder", 0);
    } else {
      SetError(error, errorSize, out->folder, "cannot read folder", errno);
    }
    if (fd >= 0) close(fd);
    return false;
  }
  const bool cleared = ClearEarlierFrames(*out, dir, force, error, errorSize);
  closedir(dir);
  if (!cleared) return false;
  char probe[OUTPUT_PATH_SIZE + 64];
  FramePath(*out, 0, probe);
  if (!OpenOutput(&out->file, probe, OUTPUT_NEW_NAME, error, errorSize)) return false;
  DiscardOutput(&out->file);
  return true;
}

}  // namespace

bool OpenNumberedOutput(NumberedOutput* out, const char* folder, const char* prefix, const char* extension,
                        bool force, char* error, size_t errorSize) {
  AbandonNumberedOutput(out);
  const size_t length = std::strlen(folder);
  if (length >= sizeof out->folder) {
    SetError(error, errorSize, folder, "cannot create folder", ENAMETOOLONG);
    return false;
  }
  std::memcpy(out->folder, folder, length + 1);
  out->prefix = prefix;
  out->extension = extension;
  out->next = 0;
  // An existing file is no folder: said so, not as a folder that cannot be made.
  struct stat st {};
  if (fstatat(OutputBase(), folder, &st, 0) == 0 && !S_ISDIR(st.st_mode)) {
    SetError(error, errorSize, folder, "not a folder", 0);
    return false;
  }
  int slot = -1;
  if (!CreateOutputFolder(folder, &slot, error, errorSize)) return false;
  if (!PrepareFolder(out, force, error, errorSize)) {
    RemoveCreatedFolder(folder, &slot);
    return false;
  }
  // Ready: the folder is the output now, kept whatever the run does.
  ForgetTemporary(slot);
  return true;
}

bool BeginNumberedFrame(NumberedOutput* out, char* error, size_t errorSize) {
  char path[OUTPUT_PATH_SIZE + 64];
  FramePath(*out, out->next++, path);
  return OpenOutput(&out->file, path, OUTPUT_DEFAULT, error, errorSize);
}

bool EndNumberedFrame(NumberedOutput* out, char* error, size_t errorSize) {
  return CloseOutput(&out->file, OutputSync::Deferred, error, errorSize) &&
         PlaceOutput(&out->file, error, errorSize);
}

bool WriteNumberedFrame(NumberedOutput* out, const void* data, size_t size, char* error, size_t errorSize) {
  if (!BeginNumberedFrame(out, error, errorSize)) return false;
  WriteOutput(&out->file, data, size);
  return EndNumberedFrame(out, error, errorSize);
}

bool CommitNumberedOutput(NumberedOutput* out, char* error, size_t errorSize) {
  return SyncOutputFolder(out->folder, error, errorSize);
}

void AbandonNumberedOutput(NumberedOutput* out) {
  DiscardOutput(&out->file);
  out->next = 0;
}
