// Writes the test world into a folder: make_test_world DIR.
#include <cstdio>
#include <string>

#include "tests/support/test_world.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_world DIR\n");
    return 2;
  }
  std::string error;
  if (!WriteTestWorld(argv[1], &error)) {
    std::fprintf(stderr, "make_test_world: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
