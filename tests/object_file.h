// Object file images for tests: the header, the vertex records as file
// words and the triangle records, little-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct FileVertex {
  int32_t a, b, c;  // file words in file order
};
struct FileTriangle {
  int32_t i0, i1, i2;
  uint8_t color;
};

// An object file image: header, vertex count and records, triangle count and records.
inline Bytes ObjectFile(const std::vector<FileVertex>& vertices, const std::vector<FileTriangle>& triangles) {
  Bytes out = {'Z', 'A', 'F', 2, 0};
  PutWord(out, static_cast<int32_t>(vertices.size()));
  for (const FileVertex& v : vertices) {
    PutWord(out, v.a);
    PutWord(out, v.b);
    PutWord(out, v.c);
  }
  PutWord(out, static_cast<int32_t>(triangles.size()));
  for (const FileTriangle& t : triangles) {
    PutWord(out, t.i0);
    PutWord(out, t.i1);
    PutWord(out, t.i2);
    out.push_back(t.color);
  }
  return out;
}

}  // namespace
