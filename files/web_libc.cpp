// Stand-ins for what the web build's C library lacks, for the one writer.
// Built only for the web.
#include <stddef.h>  // before sys/random.h, which needs size_t there
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "files/output_internal.h"

// getrandom is declared but missing: getentropy gives the same bytes.
extern "C" ssize_t getrandom(void* buffer, size_t size, unsigned) {
  return getentropy(buffer, size) == 0 ? static_cast<ssize_t>(size) : -1;
}

// renameat2 is missing: every call reports it so, and the callers fall
// back to a link or a plain rename.
extern "C" int renameat2(int, const char*, int, const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
