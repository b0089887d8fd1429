/*
 * Joins the program's own folder with two fixed suffixes and tests each result for a world file;
 * the caller's folder is written only on success.
 */
#include "app/sample_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/programs.h"

namespace {

bool HoldsWorld(const std::string& folder) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts, while a directory of that
  // name does not.
  return stat((folder + "/world.wdb").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool FindSampleFolder(std::string* folder, char* error, size_t errorSize) {
  const std::string bin = ProgramFolder();
  if (bin.empty()) {
    std::snprintf(error, errorSize, "--sample: cannot find the program's own folder: %s",
                  std::strerror(errno));
    return false;
  }
  const std::string installed = bin + VIEWER_SAMPLE_INSTALLED;
  const std::string built = bin + VIEWER_SAMPLE_BUILT;
  // Order matters: the installed copy wins when both hold a world.
  for (const std::string* candidate : {&installed, &built}) {
    if (HoldsWorld(*candidate)) {
      *folder = *candidate;
      return true;
    }
  }
  std::snprintf(error, errorSize, "--sample: no sample world in %s or %s", installed.c_str(), built.c_str());
  return false;
}
