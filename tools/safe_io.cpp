#include "tools/safe_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/input.h"

namespace {

// The folders whose files are the system's, not data: never read for a model.
constexpr const char* SYSTEM_FOLDERS[] = {"/proc", "/sys", "/dev"};

// path, absolute, with ".", ".." and repeated slashes folded away by their
// words alone (for a path that does not resolve).
std::string FoldWords(const std::string& path) {
  std::string full = path;
  char here[PATH_MAX];
  if ((full.empty() || full[0] != '/') && getcwd(here, sizeof here)) full = std::string(here) + "/" + path;
  std::vector<std::string> parts;
  for (size_t start = 0; start <= full.size();) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string folded;
  for (const std::string& part : parts) folded += "/" + part;
  return folded.empty() ? "/" : folded;
}

// Where path leads: every link followed, or its words folded when it does
// not resolve.
std::string Resolve(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return FoldWords(path);
}

bool Within(const std::string& folder, const std::string& path) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// Why a resolved path may not be read in scope, or empty.
std::string ResolvedProblem(const ReadScope& scope, const std::string& resolved, bool isModel) {
  for (const char* system : SYSTEM_FOLDERS)
    if (Within(system, resolved)) return std::string("lies in ") + system + ", which is never read";
  if (isModel || scope.allowOutside || Within(scope.root, resolved)) return "";
  return "lies outside the model's folder; --allow-outside reads it";
}

constexpr size_t ERROR_SIZE = 4200;  // a path and its reason

// A file open for reading at a position of its own, read with pread so that
// a seek is only a number.
class InputStream : public Assimp::IOStream {
 public:
  InputStream(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~InputStream() override { close(fd_); }

  size_t Read(void* buffer, size_t itemSize, size_t count) override {
    if (itemSize == 0 || count == 0 || position_ >= size_) return 0;
    const uint64_t room = (size_ - position_) / itemSize;
    const size_t items = count < room ? count : static_cast<size_t>(room);
    auto* into = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < items * itemSize) {
      const ssize_t n =
          pread(fd_, into + done, items * itemSize - done, static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file shrank, or a read error: what is in counts
      done += static_cast<size_t>(n);
    }
    position_ += done;
    return done / itemSize;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    uint64_t from = origin == aiOrigin_CUR ? position_ : origin == aiOrigin_END ? size_ : 0;
    if (origin == aiOrigin_END) {
      if (offset > size_) return aiReturn_FAILURE;
      position_ = size_ - offset;
      return aiReturn_SUCCESS;
    }
    if (offset > size_ || from > size_ - offset) return aiReturn_FAILURE;
    position_ = from + offset;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return static_cast<size_t>(position_); }
  size_t FileSize() const override { return static_cast<size_t>(size_); }
  void Flush() override {}

 private:
  int fd_;
  uint64_t size_;          // bytes, from when the file was opened
  uint64_t position_ = 0;  // next byte read
};

}  // namespace

// Anything that is there "exists", a dangling link too, so that Open names
// what is wrong with a file that cannot be read instead of it seeming
// missing.
bool SafeIoSystem::Exists(const char* path) const {
  struct stat info;
  return lstat(path, &info) == 0;
}

Assimp::IOStream* SafeIoSystem::Open(const char* path, const char* mode) {
  if (std::strpbrk(mode, "wa+") != nullptr) {
    refusals.push_back({std::string(path) + ": not written by the importer", false});
    return nullptr;
  }
  std::string error;
  uint64_t size = 0;
  const int fd = OpenInScope(scope_, path, &size, &error);
  if (fd < 0) {
    struct stat info;
    const bool missing = lstat(path, &info) != 0;
    for (const Refusal& r : refusals)
      if (r.text == error) return nullptr;
    refusals.push_back({error, missing});
    return nullptr;
  }
  return new InputStream(fd, size);
}

void SafeIoSystem::Close(Assimp::IOStream* stream) { delete stream; }

bool CheckInputFile(const std::string& path, std::string* error) {
  char reason[ERROR_SIZE];
  const int fd = OpenInputFile(path.c_str(), nullptr, reason, sizeof reason);
  if (fd < 0) {
    *error = reason;
    return false;
  }
  close(fd);
  return true;
}

bool ModelScope(const std::string& modelPath, bool allowOutside, ReadScope* scope, std::string* error) {
  const size_t slash = modelPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : modelPath.substr(0, slash);
  char resolved[PATH_MAX];
  if (!realpath(folder.c_str(), resolved)) {
    *error = folder + ": cannot resolve the model's folder: " + std::strerror(errno);
    return false;
  }
  scope->model = modelPath;
  scope->root = resolved;
  scope->allowOutside = allowOutside;
  return true;
}

std::string OutOfScope(const ReadScope& scope, const std::string& path) {
  return ResolvedProblem(scope, Resolve(path), path == scope.model);
}

int OpenInScope(const ReadScope& scope, const std::string& path, uint64_t* size, std::string* error) {
  // A name that leads nowhere is missing wherever it points.
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return -1;
  }
  std::string problem = OutOfScope(scope, path);
  if (!problem.empty()) {
    *error = path + ": " + problem;
    return -1;
  }
  char reason[ERROR_SIZE];
  const int fd = OpenInputFile(path.c_str(), size, reason, sizeof reason);
  if (fd < 0) {
    *error = reason;
    return -1;
  }
  // What was opened, by the descriptor's own link (where /proc is there).
  char link[64], opened[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, opened, sizeof opened - 1);
  if (n > 0) {
    opened[n] = '\0';
    problem = ResolvedProblem(scope, opened, path == scope.model);
    if (!problem.empty()) {
      close(fd);
      *error = path + ": " + problem;
      return -1;
    }
  }
  return fd;
}

bool ReadInScope(const ReadScope& scope, const std::string& path, std::vector<uint8_t>* bytes,
                 std::string* error) {
  uint64_t size = 0;
  const int fd = OpenInScope(scope, path, &size, error);
  if (fd < 0) return false;
  bool ok = true;
  try {
    bytes->clear();
    bytes->reserve(static_cast<size_t>(size));
    uint8_t chunk[65536];
    long long got;
    while ((got = ReadInput(fd, chunk, sizeof chunk)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    if (got < 0) {
      *error = path + ": read error: " + std::strerror(errno);
      ok = false;
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory reading " + path + " (" + std::to_string(size) + " bytes)";
    ok = false;
  }
  close(fd);
  return ok;
}
