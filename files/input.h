// The one safe reader of input files (world, object, image, palette and
// script files): only regular files are read, the open never blocks (a FIFO
// or a device named by mistake is refused instead of waiting for ever), and
// every read is checked. Errors are one line, "PATH: reason".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opens path for reading. Returns the descriptor, or -1 with
// "PATH: cannot open: REASON" or "PATH: not a regular file" in error.
// *size gets the file's length in bytes when size is not null.
int OpenInputFile(const char* path, uint64_t* size, char* error, size_t errorSize);

// Reads until size bytes are in or the file ends; retries interrupted
// reads. Returns the bytes read (fewer only at the end of the file), or -1
// with errno set.
long long ReadInput(int fd, void* into, size_t size);

// Reads the first size bytes of a file (a shorter file fills only what it
// has; *got the bytes read). False with "PATH: reason" in error.
bool ReadInputPrefix(const char* path, void* into, size_t size, size_t* got, char* error, size_t errorSize);

// Reads a whole file into data (its old contents replaced). False with
// "PATH: cannot open: REASON", "PATH: not a regular file", "PATH: read
// error: REASON", or "out of memory reading PATH (N bytes)".
bool ReadInputFile(const char* path, std::vector<uint8_t>* data, char* error, size_t errorSize);
bool ReadInputFile(const std::string& path, std::vector<uint8_t>* data, std::string* error);

// A file read one line at a time with a bound on the line length, without
// holding more than one line in memory. Plain data; owned by the caller.
constexpr size_t INPUT_LINE_MAX = 4096;  // bytes of a line, its line end not counted

struct LineReader {
  int fd = -1;
  const char* path = nullptr;
  uint64_t size = 0;              // file length when opened
  char buffer[65536];             // bytes read ahead
  size_t have = 0, next = 0;      // buffer[next..have) not yet handed out
  bool ended = false;             // the file has no more bytes
  long long lineNumber = 0;       // of the line last returned, from 1
  char line[INPUT_LINE_MAX + 2];  // that line with its '\n' when it had one, NUL after
  size_t length = 0;              // bytes in line, the '\n' included
};

// Opens path for a LineReader; false with the reason in error.
bool OpenLines(LineReader* reader, const char* path, char* error, size_t errorSize);
// The next line into reader->line. Returns 1 for a line, 0 at the end of
// the file, -1 with "PATH:LINE: reason" in error when the line is longer
// than INPUT_LINE_MAX or a read fails.
int NextLine(LineReader* reader, char* error, size_t errorSize);
void CloseLines(LineReader* reader);

// ---- Where a world's files come from --------------------------------------
// A file given in memory: its name and its bytes, not owned.
struct MemoryFile {
  const char* name;
  const void* data;
  size_t size;
};

// A folder on disk (a relative name is read as folder/name; an empty folder
// is the current one), or, when files is not null, count files in memory
// found by their exact names. Plain data; owns nothing.
struct InputSource {
  const char* folder = "";
  const MemoryFile* files = nullptr;
  size_t count = 0;
};

// The path of name in source, as the messages give it: folder/name for a
// relative name in a folder, else name as it is.
std::string SourcePath(const InputSource& source, const char* name);
// ReadInputPrefix and ReadInputFile from source; a name that a memory
// source lacks gives "NAME: cannot open: not among the files given".
bool ReadSourcePrefix(const InputSource& source, const char* name, void* into, size_t size, char* error,
                      size_t errorSize);
bool ReadSourceFile(const InputSource& source, const char* name, std::vector<uint8_t>* data, char* error,
                    size_t errorSize);
