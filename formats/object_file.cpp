#include "formats/object_file.h"

#include <iterator>

void AppendObjectHeader(std::vector<uint8_t>* out) {
  out->insert(out->end(), std::begin(OBJECT_MAGIC), std::end(OBJECT_MAGIC));
  out->push_back(OBJECT_VERSION);
  out->push_back(0);
}

std::vector<uint8_t> EncodeObjectFile(const ObjectFile& object) {
  std::vector<uint8_t> out;
  out.reserve(OBJECT_FIXED_BYTES + OBJECT_VERTEX_BYTES * object.vertices.size() +
              OBJECT_TRIANGLE_BYTES * object.triangles.size());
  AppendObjectHeader(&out);
  AppendLe32(&out, static_cast<int32_t>(object.vertices.size()));
  for (const FileVertex& v : object.vertices)
    for (int32_t w : v) AppendLe32(&out, w);
  AppendLe32(&out, static_cast<int32_t>(object.triangles.size()));
  for (const FileTriangle& t : object.triangles) {
    for (int32_t i : t.corners) AppendLe32(&out, i);
    out.push_back(t.color);
  }
  return out;
}
