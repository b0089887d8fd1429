// Fuzz target: the object file parser on arbitrary bytes.
//
// An accepted object must fit in the file it came from and every corner must
// point into its own vertex array; a rejected one must name the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scene/loader.h"

namespace {

constexpr char PATH[] = "fuzz.zaf";

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Object obj = {};
  loadError[0] = '\0';
  if (ParseObject(PATH, data, size, &obj)) {
    Require(obj.vertexCount >= 0 && obj.polygonCount >= 0);
    Require(13 + 12 * static_cast<uint64_t>(obj.vertexCount) + 13 * static_cast<uint64_t>(obj.polygonCount) <=
            size);
    for (int i = 0; i < obj.polygonCount; ++i) {
      for (const Vertex* corner : obj.polygons[i].v) {
        Require(corner >= obj.vertices && corner < obj.vertices + obj.vertexCount);
      }
    }
  } else {
    Require(std::strncmp(loadError, PATH, sizeof PATH - 1) == 0 && loadError[sizeof PATH - 1] == ':');
  }
  delete[] obj.vertices;
  delete[] obj.polygons;
  return 0;
}
