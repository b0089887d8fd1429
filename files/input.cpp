/*
 * Reads files as a prefix, whole or line by line, and serves a world's files from either a folder
 * or memory. Disk access goes through OpenInputFile and ReadInput; the latter joins partial reads,
 * so its callers may take a short count as the end of the file. The prefix and whole-file readers
 * close what they open, while a LineReader holds its descriptor from OpenLines until CloseLines.
 */
#include "files/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

int OpenInputFile(const char* path, uint64_t* size, char* error, size_t errorSize) {
  // O_NONBLOCK lets the open of a FIFO without a writer return, so the type check below can refuse
  // it. O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
  // descriptor out of programs started by exec.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    std::snprintf(error, errorSize, "%s: cannot open: %s", path, std::strerror(errno));
    return -1;
  }
  struct stat info;
  // Checks the open descriptor, not the path, so the file tested is the one read even if the path
  // is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    std::snprintf(error, errorSize, "%s: not a regular file", path);
    close(fd);
    return -1;
  }
  if (size) *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

long long ReadInput(int fd, void* into, size_t size) {
  auto* p = static_cast<char*>(into);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already placed in the buffer are not reported on an error.
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

bool ReadInputPrefix(const char* path, void* into, size_t size, size_t* got, char* error, size_t errorSize) {
  const int fd = OpenInputFile(path, nullptr, error, errorSize);
  if (fd < 0) return false;
  const long long n = ReadInput(fd, into, size);
  // Saved first because close may change errno.
  const int readErrno = errno;
  close(fd);
  if (n < 0) {
    std::snprintf(error, errorSize, "%s: cannot read: %s", path, std::strerror(readErrno));
    return false;
  }
  if (got) *got = static_cast<size_t>(n);
  return true;
}

bool ReadInputFile(const char* path, std::vector<uint8_t>* data, char* error, size_t errorSize) {
  uint64_t size = 0;
  const int fd = OpenInputFile(path, &size, error, errorSize);
  if (fd < 0) return false;
  bool ok = true;
  try {
    data->clear();
    // Only a hint: the loop reads to the end of the file, so one that has grown since fstat still
    // comes in whole.
    data->reserve(static_cast<size_t>(size));
    uint8_t chunk[65536];
    long long got;
    while ((got = ReadInput(fd, chunk, sizeof chunk)) > 0) data->insert(data->end(), chunk, chunk + got);
    if (got < 0) {
      std::snprintf(error, errorSize, "%s: read error: %s", path, std::strerror(errno));
      ok = false;
    }
  } catch (const std::bad_alloc&) {
    std::snprintf(error, errorSize, "out of memory reading %s (%llu bytes)", path,
                  static_cast<unsigned long long>(size));
    ok = false;
  }
  close(fd);
  return ok;
}

bool OpenLines(LineReader* reader, const char* path, char* error, size_t errorSize) {
  reader->fd = OpenInputFile(path, &reader->size, error, errorSize);
  // Only the pointer is kept, so the caller's string must outlive the reader; NextLine prints it
  // in its errors.
  reader->path = path;
  reader->have = reader->next = 0;
  reader->ended = false;
  reader->lineNumber = 0;
  reader->length = 0;
  reader->line[0] = '\0';
  return reader->fd >= 0;
}

// Collects a line across refills: if the buffer ends in mid-line, the piece is copied to line and
// the loop appends the rest from the next block.
int NextLine(LineReader* r, char* error, size_t errorSize) {
  r->length = 0;
  for (;;) {
    if (r->next == r->have) {
      if (r->ended) break;
      const long long got = ReadInput(r->fd, r->buffer, sizeof r->buffer);
      if (got < 0) {
        std::snprintf(error, errorSize, "%s:%lld: cannot read: %s", r->path, r->lineNumber + 1,
                      std::strerror(errno));
        return -1;
      }
      r->have = static_cast<size_t>(got);
      r->next = 0;
      // A block that is not full marks the end. A file of exactly 65536 bytes fills the first
      // block, and the next read returns 0 and ends it.
      r->ended = r->have < sizeof r->buffer;
      if (r->have == 0) break;
    }
    const char* start = r->buffer + r->next;
    const size_t available = r->have - r->next;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t take = end ? static_cast<size_t>(end - start) + 1 : available;
    // Tested before the copy, without counting the line end: 4096 bytes, a '\n' and the NUL just
    // fill line.
    if (r->length + take - (end ? 1 : 0) > INPUT_LINE_MAX) {
      std::snprintf(error, errorSize, "%s:%lld: line longer than %zu bytes", r->path, r->lineNumber + 1,
                    INPUT_LINE_MAX);
      return -1;
    }
    std::memcpy(r->line + r->length, start, take);
    r->length += take;
    r->next += take;
    if (end) break;
  }
  r->line[r->length] = '\0';
  // A blank line has length 1 for its '\n', so 0 means the end of the file; a last line without
  // '\n' is still returned.
  if (r->length == 0) return 0;
  ++r->lineNumber;
  return 1;
}

void CloseLines(LineReader* reader) {
  if (reader->fd >= 0) close(reader->fd);
  // Makes a second CloseLines do nothing.
  reader->fd = -1;
}

bool ReadInputFile(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
  // Sized from the path, so that a long path does not crowd out the reason.
  std::vector<char> message(path.size() + 256);
  if (ReadInputFile(path.c_str(), data, message.data(), message.size())) return true;
  *error = message.data();
  return false;
}

namespace {

// Entries with a null name are skipped and the first of equal names wins. The result points into
// the source's own array.
const MemoryFile* FindMemoryFile(const InputSource& source, const char* name, char* error, size_t errorSize) {
  for (size_t i = 0; i < source.count; ++i) {
    if (source.files[i].name && std::strcmp(source.files[i].name, name) == 0) return &source.files[i];
  }
  std::snprintf(error, errorSize, "%s: cannot open: not among the files given", name);
  return nullptr;
}

}  // namespace

// Folder "data" or "data/" with "a.raw" both give "data/a.raw".
std::string SourcePath(const InputSource& source, const char* name) {
  if (source.files || !source.folder || !*source.folder || name[0] == '/') return name;
  std::string path = source.folder;
  if (path.back() != '/') path += '/';
  return path + name;
}

bool ReadSourcePrefix(const InputSource& source, const char* name, void* into, size_t size, char* error,
                      size_t errorSize) {
  if (!source.files)
    return ReadInputPrefix(SourcePath(source, name).c_str(), into, size, nullptr, error, errorSize);
  const MemoryFile* file = FindMemoryFile(source, name, error, errorSize);
  if (!file) return false;
  // The size test keeps memcpy from being called for an empty file, whose data may be null.
  if (file->size > 0) std::memcpy(into, file->data, file->size < size ? file->size : size);
  return true;
}

bool ReadSourceFile(const InputSource& source, const char* name, std::vector<uint8_t>* data, char* error,
                    size_t errorSize) {
  if (!source.files) return ReadInputFile(SourcePath(source, name).c_str(), data, error, errorSize);
  const MemoryFile* file = FindMemoryFile(source, name, error, errorSize);
  if (!file) return false;
  try {
    const auto* bytes = static_cast<const uint8_t*>(file->data);
    data->assign(bytes, bytes + file->size);
  } catch (const std::bad_alloc&) {
    std::snprintf(error, errorSize, "out of memory reading %s (%zu bytes)", name, file->size);
    return false;
  }
  return true;
}
