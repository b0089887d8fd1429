// --dump: DIR/frame-NNNNN.raw, one per presented frame from 00000, the 64000
// bytes of the back buffer as the frame left it (before the rate line).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_sinks.h"
#include "files/output.h"
#include "formats/screen.h"

namespace {

std::string dumpFolder;
long dumpIndex = 0;
OutputFile frameFile{};  // the frame being dumped

// A dump folder's frame name: "frame-" digits ".raw".
bool IsFrameName(const char* name) {
  if (std::strncmp(name, "frame-", 6) != 0) return false;
  const char* p = name + 6;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return std::strcmp(p, ".raw") == 0;
}

// Makes folder (relative to base) and every missing folder above it, as
// mkdir -p does; false with errno set when one cannot be made.
bool MakeFolders(int base, const std::string& folder) {
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (mkdirat(base, part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) return true;
  }
}

// Makes the dump folder ready before the world loads: a folder (created if
// missing) where a frame can be written, without frames of an earlier run
// (those are removed with --force, refused without it, so that no stale
// frame of a longer run stays beside the new ones).
bool OpenDump(const ViewerOptions& options, char* error, size_t errorSize) {
  const std::string& folder = options.dump;
  // Relative to the output base, as the frames will be.
  const int base = OutputBase();
  if (!MakeFolders(base, folder)) {
    std::snprintf(error, errorSize, "%s: cannot create folder: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  const int fd = openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    if (errno == ENOTDIR) {
      std::snprintf(error, errorSize, "%s: not a folder", folder.c_str());
    } else {
      std::snprintf(error, errorSize, "%s: cannot read folder: %s", folder.c_str(), std::strerror(errno));
    }
    if (fd >= 0) close(fd);
    return false;
  }
  std::vector<std::string> frames;
  while (dirent* entry = readdir(dir)) {
    if (IsFrameName(entry->d_name)) frames.push_back(entry->d_name);
  }
  bool ok = true;
  if (!frames.empty() && !options.force) {
    std::snprintf(error, errorSize, "%s: holds %zu frames of an earlier run; --force removes them first",
                  folder.c_str(), frames.size());
    ok = false;
  }
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    if (unlinkat(dirfd(dir), frames[i].c_str(), 0) != 0) {
      std::snprintf(error, errorSize, "%s/%s: cannot remove: %s", folder.c_str(), frames[i].c_str(),
                    std::strerror(errno));
      ok = false;
    }
  }
  closedir(dir);
  if (!ok) return false;
  // Writable: a frame's temporary can be made there.
  const std::string probe = folder + "/frame-00000.raw";
  if (!OpenOutput(&frameFile, probe.c_str(), OUTPUT_NEW_NAME, error, errorSize)) return false;
  DiscardOutput(&frameFile);
  dumpFolder = folder;
  dumpIndex = 0;
  return true;
}

// Writes the frame as the next frame-NNNNN.raw: a temporary renamed into
// place, so a failure leaves no part of a frame. Not synced one by one: the
// commit syncs the folder once.
bool TakeDump(const PresentedFrame& frame, char* error, size_t errorSize) {
  char path[OUTPUT_PATH_SIZE + 32];
  std::snprintf(path, sizeof path, "%s/frame-%05ld.raw", dumpFolder.c_str(), dumpIndex++);
  if (!OpenOutput(&frameFile, path, OUTPUT_DEFAULT, error, errorSize)) return false;
  WriteOutput(&frameFile, frame.frame, SCREEN_BYTES);
  return CloseOutput(&frameFile, OutputSync::Deferred, error, errorSize) &&
         PlaceOutput(&frameFile, error, errorSize);
}

bool CommitDump(char* error, size_t errorSize) {
  return SyncOutputFolder(dumpFolder.c_str(), error, errorSize);
}

void AbandonDump() {
  DiscardOutput(&frameFile);
  dumpFolder.clear();
  dumpIndex = 0;
}

}  // namespace

const FrameSink dumpSink = {
    .name = "dump",
    .takes = SinkTakes::EVERY_FRAME,
    .open = OpenDump,
    .take = TakeDump,
    .commit = CommitDump,
    .abandon = AbandonDump,
};
