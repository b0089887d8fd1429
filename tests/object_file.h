// Object file images for tests, written by the one object-file writer:
// whole files from vertex words and triangles, and bare headers with counts
// for images that announce more than they hold.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/object_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

inline Bytes ObjectImage(const std::vector<FileVertex>& vertices,
                         const std::vector<FileTriangle>& triangles) {
  return EncodeObjectFile({vertices, triangles, {}});
}

// The header and the two counts, no records.
inline Bytes ObjectCounts(int32_t vertices, int32_t triangles) {
  Bytes out;
  AppendObjectHeader(&out);
  AppendLe32(&out, vertices);
  AppendLe32(&out, triangles);
  return out;
}

}  // namespace
