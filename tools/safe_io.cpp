#include "tools/safe_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>
#include <cerrno>
#include <cstring>

#include "files/input.h"

namespace {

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

// Anything that is there "exists", so that Open names what is wrong with a
// file that is not a regular one instead of it seeming missing.
bool SafeIoSystem::Exists(const char* path) const {
  struct stat info;
  return stat(path, &info) == 0;
}

Assimp::IOStream* SafeIoSystem::Open(const char* path, const char* mode) {
  if (std::strpbrk(mode, "wa+") != nullptr) {
    refusals.push_back(std::string(path) + ": not written by the importer");
    return nullptr;
  }
  char error[ERROR_SIZE];
  uint64_t size = 0;
  const int fd = OpenInputFile(path, &size, error, sizeof error);
  if (fd < 0) {
    refusals.push_back(error);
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
