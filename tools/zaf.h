// The binary object file: "ZAF", version 2, a zero byte, then the vertex
// count, the vertices as three little-endian 16.16 words each, the triangle
// count and the triangles as three 32-bit corner indices and a colour byte.
//
// File axes: the viewer loads a vertex stored as words (w0, w1, w2) at
// x = -w0, y = w2, z = -w1 (x right, y up, z away from the default camera).
// The file axes form a right-handed frame with w2 up, and the viewer draws
// a triangle when its corners run counter-clockwise as seen from the side
// it is looked at: a closed mesh shows its outside when every triangle's
// normal (c1 - c0) x (c2 - c0), taken in file words, points outward.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using FileVertex = std::array<int32_t, 3>;  // w0, w1, w2 in 16.16

struct FileTriangle {
  std::array<int32_t, 3> corners;
  uint8_t color;
};

struct ObjectFile {
  std::vector<FileVertex> vertices;
  std::vector<FileTriangle> triangles;
};

constexpr double FIXED_SCALE = 65536.0;

// World position (x right, y up, z away) to the words that load as it.
inline FileVertex FileWordsFromWorld(int32_t x, int32_t y, int32_t z) { return {-x, -z, y}; }

// The object file's bytes: 13 + 12 V + 13 P of them.
std::vector<uint8_t> EncodeObjectFile(const ObjectFile& object);
