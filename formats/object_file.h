// The binary object file: the magic "ZAF", version 2, a zero byte, then the
// vertex count, the vertices as three 16.16 words each, the triangle count
// and the triangles as three 32-bit corner indices and a colour byte. Every
// word and count is a little-endian 32-bit two's-complement integer, so a
// file of V vertices and T triangles is 13 + 12 V + 13 T bytes.
//
// File axes: a vertex stored as words (w0, w1, w2) loads at x = -w0,
// y = w2, z = -w1 (x right, y up, z away from the default camera). The file
// axes form a right-handed frame with w2 up, and a triangle is drawn when
// its corners run counter-clockwise as seen from the side it is looked at:
// a closed mesh shows its outside when every triangle's normal
// (c1 - c0) x (c2 - c0), taken in file words, points outward.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t OBJECT_MAGIC[3] = {'Z', 'A', 'F'};
constexpr uint8_t OBJECT_VERSION = 2;
constexpr size_t OBJECT_HEADER_BYTES = 5;     // magic, version, zero byte
constexpr size_t OBJECT_COUNT_BYTES = 4;      // each of the two counts
constexpr size_t OBJECT_VERTEX_BYTES = 12;    // three words
constexpr size_t OBJECT_TRIANGLE_BYTES = 13;  // three corner indices, one colour byte
constexpr size_t OBJECT_VERTICES_AT = OBJECT_HEADER_BYTES + OBJECT_COUNT_BYTES;
constexpr size_t OBJECT_FIXED_BYTES = OBJECT_HEADER_BYTES + 2 * OBJECT_COUNT_BYTES;
static_assert(OBJECT_VERTICES_AT == 9 && OBJECT_FIXED_BYTES == 13);
static_assert(OBJECT_VERTEX_BYTES == 3 * 4 && OBJECT_TRIANGLE_BYTES == 3 * 4 + 1);

// Which file word holds each axis; x and z are stored negated.
constexpr int FILE_WORD_X = 0;
constexpr int FILE_WORD_Z = 1;
constexpr int FILE_WORD_Y = 2;

constexpr double FIXED_SCALE = 65536.0;  // file words are 16.16

// Little-endian 32-bit words, as every count, vertex word and index is stored.
inline int32_t ReadLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void AppendLe32(std::vector<uint8_t>* out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

using FileVertex = std::array<int32_t, 3>;  // w0, w1, w2 in 16.16

struct FileTriangle {
  std::array<int32_t, 3> corners;
  uint8_t color;
};

// Optional texture-coordinate section, after the last triangle record:
//   tag      8 bytes  TEXCOORD_TAG (not text: a high byte, CR LF, ^Z, LF)
//   version  4 bytes  TEXCOORD_VERSION
//   length   4 bytes  bytes after this word: 4 + 12 T
//   count    4 bytes  T, the file's triangle count
//   corners  T x 3 x (u, v): 16-bit little-endian texels, u 0..319, v 0..199
// and nothing after it. Bytes after the triangles that do not start with the
// whole tag are ordinary trailing bytes and are ignored, as a reader that
// knows no section ignores the section itself.
constexpr uint8_t TEXCOORD_TAG[8] = {0x89, 'Z', 'U', 'V', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int32_t TEXCOORD_VERSION = 1;
constexpr size_t TEXCOORD_HEADER_BYTES = 8 + 4 + 4 + 4;  // tag, version, length, count
constexpr size_t TEXCOORD_TRIANGLE_BYTES = 3 * 2 * 2;    // three corners of two 16-bit texels
constexpr int TEXCOORD_U_LIMIT = 320;                    // u < 320, v < 200: inside the texture
constexpr int TEXCOORD_V_LIMIT = 200;

struct FileTexel {
  uint16_t u, v;  // texels, top-left origin
};
using FileTriangleTexels = std::array<FileTexel, 3>;  // in corner order

struct ObjectFile {
  std::vector<FileVertex> vertices;
  std::vector<FileTriangle> triangles;
  std::vector<FileTriangleTexels> texels;  // empty, or one entry per triangle
};

enum class TexcoordSection { Absent, Present, Malformed };

// Reads the bytes after the last triangle record. Absent: they do not carry
// the tag (out untouched). Present: *out holds triangleCount entries.
// Malformed: why holds what is wrong (without the file name).
TexcoordSection DecodeTexcoordSection(const uint8_t* bytes, size_t size, size_t triangleCount,
                                      std::vector<FileTriangleTexels>* out, char* why, size_t whySize);

// World position (x right, y up, z away) to the words that load as it.
inline FileVertex FileWordsFromWorld(int32_t x, int32_t y, int32_t z) { return {-x, -z, y}; }

// Appends the five header bytes: magic, version, zero byte.
void AppendObjectHeader(std::vector<uint8_t>* out);

// The whole object file's bytes, with the texture-coordinate section when
// object.texels is not empty (it must then hold one entry per triangle).
std::vector<uint8_t> EncodeObjectFile(const ObjectFile& object);

// Decodes an object file image of size bytes into object (its old contents
// replaced). name is the file's name for the messages. False with the first
// thing wrong in error: "NAME: what is wrong", or "out of memory for N
// vertices of NAME" (or polygons).
bool DecodeObjectFile(const char* name, const uint8_t* data, size_t size, ObjectFile* object, char* error,
                      size_t errorSize);
