/*
 * Finds the sample world by resolving the running program's path through /proc and testing two
 * folders relative to it.
 */
#include "app/sample_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Only a regular file counts, reached through a symbolic link or not; a folder of that name does
// not.
bool HoldsWorld(const std::string& folder) {
  struct stat info;
  return stat((folder + "/world.wdb").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool FindSampleFolder(std::string* folder, char* error, size_t errorSize) {
  char self[4096];
  // readlink adds no terminator, so one byte is held back for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::snprintf(error, errorSize, "--sample: cannot find the program's own folder: %s",
                  std::strerror(errno));
    return false;
  }
  self[n] = '\0';
  std::string bin(self);
  // Keeps the final slash: "/opt/bin/viewer" becomes "/opt/bin/".
  bin.erase(bin.rfind('/') + 1);
  const std::string installed = bin + VIEWER_SAMPLE_INSTALLED;
  const std::string built = bin + VIEWER_SAMPLE_BUILT;
  for (const std::string* candidate : {&installed, &built}) {
    if (HoldsWorld(*candidate)) {
      *folder = *candidate;
      return true;
    }
  }
  std::snprintf(error, errorSize, "--sample: no sample world in %s or %s", installed.c_str(), built.c_str());
  return false;
}
