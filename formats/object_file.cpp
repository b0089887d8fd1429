#include "formats/object_file.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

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
  if (!object.texels.empty()) {
    out.insert(out.end(), std::begin(TEXCOORD_TAG), std::end(TEXCOORD_TAG));
    AppendLe32(&out, TEXCOORD_VERSION);
    AppendLe32(&out, static_cast<int32_t>(4 + TEXCOORD_TRIANGLE_BYTES * object.texels.size()));
    AppendLe32(&out, static_cast<int32_t>(object.texels.size()));
    for (const FileTriangleTexels& t : object.texels)
      for (const FileTexel& c : t)
        for (uint16_t x : {c.u, c.v}) {
          out.push_back(static_cast<uint8_t>(x));
          out.push_back(static_cast<uint8_t>(x >> 8));
        }
  }
  return out;
}

TexcoordSection DecodeTexcoordSection(const uint8_t* bytes, size_t size, size_t triangleCount,
                                      std::vector<FileTriangleTexels>* out, char* why, size_t whySize) {
  if (size < sizeof TEXCOORD_TAG || std::memcmp(bytes, TEXCOORD_TAG, sizeof TEXCOORD_TAG) != 0)
    return TexcoordSection::Absent;
  if (size < TEXCOORD_HEADER_BYTES) {
    std::snprintf(why, whySize, "texture-coordinate section cut short: %zu bytes, its header is %zu", size,
                  TEXCOORD_HEADER_BYTES);
    return TexcoordSection::Malformed;
  }
  const int32_t version = ReadLe32(bytes + 8);
  const uint32_t length = static_cast<uint32_t>(ReadLe32(bytes + 12));
  const int32_t count = ReadLe32(bytes + 16);
  if (version != TEXCOORD_VERSION) {
    std::snprintf(why, whySize, "texture-coordinate section version %d, expected %d", version,
                  TEXCOORD_VERSION);
    return TexcoordSection::Malformed;
  }
  const size_t after = size - 16;  // bytes after the length word
  if (length != after) {
    std::snprintf(why, whySize, "texture-coordinate section length %u, but %zu bytes follow it", length,
                  after);
    return TexcoordSection::Malformed;
  }
  if (count < 0 || static_cast<size_t>(count) != triangleCount) {
    std::snprintf(why, whySize, "texture-coordinate section for %d triangles, the file has %zu", count,
                  triangleCount);
    return TexcoordSection::Malformed;
  }
  if (after != 4 + TEXCOORD_TRIANGLE_BYTES * triangleCount) {
    std::snprintf(why, whySize, "texture-coordinate section length %u, expected %zu for %zu triangles",
                  length, 4 + TEXCOORD_TRIANGLE_BYTES * triangleCount, triangleCount);
    return TexcoordSection::Malformed;
  }
  std::vector<FileTriangleTexels> texels(triangleCount);
  const uint8_t* p = bytes + TEXCOORD_HEADER_BYTES;
  for (size_t i = 0; i < triangleCount; ++i)
    for (int k = 0; k < 3; ++k, p += 4) {
      const FileTexel c = {static_cast<uint16_t>(p[0] | p[1] << 8), static_cast<uint16_t>(p[2] | p[3] << 8)};
      if (c.u >= TEXCOORD_U_LIMIT || c.v >= TEXCOORD_V_LIMIT) {
        std::snprintf(why, whySize, "triangle %zu corner %d: texel (%u, %u) outside the 320x200 texture", i,
                      k, c.u, c.v);
        return TexcoordSection::Malformed;
      }
      texels[i][k] = c;
    }
  *out = std::move(texels);
  return TexcoordSection::Present;
}
