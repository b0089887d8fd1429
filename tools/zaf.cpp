/*
 * Writes an object front to back into one byte vector, with PutWord for each 32-bit number. Corner
 * indices are stored as given, without a check against the vertex count.
 */
#include "tools/zaf.h"

namespace {

void PutWord(std::vector<uint8_t>* out, int32_t value) {
  auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> EncodeObjectFile(const ObjectFile& object) {
  std::vector<uint8_t> out = {'Z', 'A', 'F', 2, 0};
  // 13 is the 5 header bytes plus two 4-byte counts.
  out.reserve(13 + 12 * object.vertices.size() + 13 * object.triangles.size());
  PutWord(&out, static_cast<int32_t>(object.vertices.size()));
  for (const FileVertex& v : object.vertices)
    for (int32_t w : v) PutWord(&out, w);
  PutWord(&out, static_cast<int32_t>(object.triangles.size()));
  for (const FileTriangle& t : object.triangles) {
    for (int32_t i : t.corners) PutWord(&out, i);
    out.push_back(t.color);
  }
  return out;
}
