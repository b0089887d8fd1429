// Fuzz target: the object file decoder on arbitrary bytes.
//
// An accepted object must fit in the file it came from, every corner must
// point into its own vertex array, and encoding it again gives the file's
// bytes up to the last triangle, or the whole file when it carries the
// texture-coordinate section (whose texels lie inside the texture); a
// rejected one must name the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/object_file.h"

namespace {

constexpr char PATH[] = "fuzz.zaf";

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ObjectFile object;
  char error[512] = "";
  if (DecodeObjectFile(PATH, data, size, &object, error, sizeof error)) {
    const uint64_t vertices = object.vertices.size(), triangles = object.triangles.size();
    uint64_t used = OBJECT_FIXED_BYTES + OBJECT_VERTEX_BYTES * vertices + OBJECT_TRIANGLE_BYTES * triangles;
    if (!object.texels.empty()) {
      Require(object.texels.size() == triangles);
      for (const FileTriangleTexels& t : object.texels)
        for (const FileTexel& c : t) Require(c.u < TEXCOORD_U_LIMIT && c.v < TEXCOORD_V_LIMIT);
      used += TEXCOORD_HEADER_BYTES + TEXCOORD_TRIANGLE_BYTES * triangles;
      Require(used == size);
    }
    Require(used <= size);
    for (const FileTriangle& t : object.triangles) {
      for (int32_t corner : t.corners) Require(corner >= 0 && static_cast<uint64_t>(corner) < vertices);
    }
    const std::vector<uint8_t> again = EncodeObjectFile(object);
    Require(again.size() == used && std::memcmp(again.data(), data, again.size()) == 0);
  } else {
    Require(std::strncmp(error, PATH, sizeof PATH - 1) == 0 && error[sizeof PATH - 1] == ':');
  }
  return 0;
}
