// The one writer's shared parts (files/output.h is its contract), for the
// files of files/ only: output_paths.cpp (paths, targets, temporary names,
// folders), output.cpp (one output), output_set.cpp (sets), and the web C
// library's stand-ins (web_libc.cpp).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/switches.h"
#include "files/output.h"

#if VIEWER_WEB
// The web build's C library has no renameat2 (web_libc.cpp reports it
// missing, so the link and plain-rename fallbacks do the work).
constexpr unsigned RENAME_NOREPLACE = 1, RENAME_EXCHANGE = 2;
extern "C" int renameat2(int oldBase, const char* oldPath, int newBase, const char* newPath, unsigned flags);
#endif

namespace writer {

// ---- Paths (output_paths.cpp) ------------------------------------------------

// Copies a, then bLength bytes of b (all of it for SIZE_MAX) into a path
// buffer of OUTPUT_PATH_SIZE; false (ENAMETOOLONG) if it does not fit. a or
// b may be into itself.
bool CopyPath(char* into, const char* a, const char* b = "", size_t bLength = SIZE_MAX);
// Length of the folder part of path, its last '/' included (0: none).
size_t FolderLength(const char* path);

// "path: what: strerror(code)", or "path: what" for code 0.
void SetError(char* error, size_t errorSize, const char* path, const char* what, int code);
// The reason for an output or folder refused because the table of
// temporaries is full: it could not be removed on a signal.
void SetTableFull(char* error, size_t errorSize, const char* path);

// What a resolved target is.
enum class TargetState { Missing, Regular, Other, Descriptor };

// Follows out->target's symlinks (relative to out->base) and tells what is
// there. *mode gets a regular target's permission bits, *descriptor the
// open descriptor of a Descriptor target. False with "path: reason".
bool ResolveTarget(OutputFile* out, TargetState* state, mode_t* mode, int* descriptor, char* error,
                   size_t errorSize);

// ---- Temporary names (output_paths.cpp) --------------------------------------

// Fills the 8 bytes at name with random letters and digits.
void RandomSuffix(char* name);

// Writes into temp a fresh name ".BASE.XXXXXXXX" beside target, where BASE
// is at most 32 bytes of target's own name (so the name fits NAME_MAX
// whatever the target's length), and calls create(name) until it does not
// fail with EEXIST. Returns create's result (-1 with errno on failure).
template <typename Create>
int WithFreshName(const char* target, char* temp, Create create) {
  size_t folder = FolderLength(target);
  size_t base = std::min<size_t>(std::strlen(target + folder), 32);
  char name[48];
  name[0] = '.';
  std::memcpy(name + 1, target + folder, base);
  name[1 + base] = '.';
  name[2 + base + 8] = '\0';
  for (int attempt = 0; attempt < 100; ++attempt) {
    RandomSuffix(name + 2 + base);
    if (!CopyPath(temp, "", target, folder) || !CopyPath(temp, temp, name)) return -1;
    int result = create(temp);
    if (result >= 0 || errno != EEXIST) return result;
  }
  errno = EEXIST;
  return -1;
}

// ---- One output (output.cpp) ---------------------------------------------------

// Opens an existing device, FIFO or socket for writing. A FIFO's open waits
// for its reader, until a signal gives the output up. -1 with errno.
int OpenInPlace(int base, const char* target);
// OpenOutput with a choice: an InPlace target is opened now, or left closed
// for the caller to open later (a set writes devices only at commit).
bool Prepare(OutputFile* out, const char* path, unsigned flags, bool openInPlace, char* error,
             size_t errorSize);
// The temporary has its final name (or there was none): out is done and
// its slot free.
void MarkPlaced(OutputFile* out);

}  // namespace writer
