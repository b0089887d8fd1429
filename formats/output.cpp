/*
 * Writes files through temporaries that an OutputSet remembers until they are renamed or removed.
 * StageFile and StageExternal add to the set; CommitOutput and DiscardOutput empty it. Destroying
 * a set removes nothing from disk, so a caller that has staged files must finish with one of those
 * two.
 */
#include "formats/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A unique temporary name in the directory of path: "path.tmp-XXXXXX",
// created empty with mode 0644 (mkstemp's 0600 is widened so that the final
// file gets ordinary permissions). Returns the open descriptor or -1.
int CreateTemp(const std::string& path, std::string* tempPath, std::string* error) {
  std::string name = path + ".tmp-XXXXXX";
  // mkstemp overwrites the six X characters in place and needs a writable, null-terminated array.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) {
    *error = path + ": cannot create: " + std::strerror(errno);
    return -1;
  }
  // The mask can only be read by setting it, hence the second call to put it back. A mask of 022
  // gives mode 0644, 077 gives 0600.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  *tempPath = buffer.data();
  return fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on with the rest; a call interrupted
    // by a signal is repeated.
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool StageFile(OutputSet* set, const std::string& path, const void* data, size_t size, std::string* error) {
  std::string temp;
  int fd = CreateTemp(path, &temp, error);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, size);
  // Saved at once, since close and unlink may change errno. A close that fails after good writes
  // also counts, but an earlier write error keeps its own reason.
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    *error = path + ": cannot write: " + std::strerror(savedErrno);
    return false;
  }
  set->files.push_back({path, temp});
  return true;
}

std::string StageExternal(OutputSet* set, const std::string& path, std::string* error) {
  std::string temp;
  int fd = CreateTemp(path, &temp, error);
  if (fd < 0) return {};
  // The empty file stays on disk to hold the name for the other writer.
  close(fd);
  set->files.push_back({path, temp});
  return temp;
}

bool CommitOutput(OutputSet* set, std::string* error) {
  for (size_t i = 0; i < set->files.size(); ++i) {
    const StagedFile& f = set->files[i];
    if (std::rename(f.tempPath.c_str(), f.finalPath.c_str()) != 0) {
      *error = f.finalPath + ": cannot rename into place: " + std::strerror(errno);
      // Starts at i, the file that failed. With three files and a failure at i = 1, file 0 stays
      // under its final name and temporaries 1 and 2 are removed.
      for (size_t k = i; k < set->files.size(); ++k) unlink(set->files[k].tempPath.c_str());
      set->files.clear();
      return false;
    }
  }
  set->files.clear();
  return true;
}

void DiscardOutput(OutputSet* set) {
  for (const StagedFile& f : set->files) unlink(f.tempPath.c_str());
  set->files.clear();
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error) {
  OutputSet set;
  if (!StageFile(&set, path, data, size, error)) return false;
  return CommitOutput(&set, error);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  data->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data->insert(data->end(), chunk, chunk + n);
  bool failed = std::ferror(f) != 0;
  // fclose may change errno, so the reason for a read error is kept first.
  int savedErrno = errno;
  std::fclose(f);
  if (failed) {
    *error = path + ": cannot read: " + std::strerror(savedErrno);
    return false;
  }
  return true;
}
