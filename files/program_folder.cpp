/*
 * Derives the running executable's folder from its /proc link.
 */
#include <unistd.h>

#include "files/programs.h"

std::string ProgramFolder() {
  char self[4096];
  // Keeps a byte for the NUL readlink omits.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string folder(self);
  return folder.substr(0, folder.rfind('/') + 1);
}
