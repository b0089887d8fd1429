/*
 * Turns an ObjectFile into the bytes of the format and back. Encoding appends in file order.
 * Decoding first has CheckLayout prove that the announced records fit the buffer, then tests each
 * corner index against the vertex count, and only after that touches the object, so the copying
 * loops need no bounds tests. What follows the last triangle goes to DecodeTexcoordSection, whose
 * complaint is passed on with the file name in front.
 */
#include "formats/object_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

void AppendObjectHeader(std::vector<uint8_t>* out) {
  out->insert(out->end(), std::begin(OBJECT_MAGIC), std::end(OBJECT_MAGIC));
  out->push_back(OBJECT_VERSION);
  out->push_back(0);
}

std::vector<uint8_t> EncodeObjectFile(const ObjectFile& object) {
  std::vector<uint8_t> out;
  // Covers all but the texture section, for which the vector grows later. For example, 8 vertices
  // and 12 triangles reserve 13 + 96 + 156 = 265 bytes.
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
    // Counts what comes after the length word itself: the 4-byte count and 12 bytes per triangle,
    // so 2 triangles give 28. The decoder accepts no other value.
    AppendLe32(&out, static_cast<int32_t>(4 + TEXCOORD_TRIANGLE_BYTES * object.texels.size()));
    AppendLe32(&out, static_cast<int32_t>(object.texels.size()));
    for (const FileTriangleTexels& t : object.texels)
      for (const FileTexel& c : t)
        for (uint16_t x : {c.u, c.v}) {
          // Low byte first: 300 is 0x012C and goes out as 2C 01.
          out.push_back(static_cast<uint8_t>(x));
          out.push_back(static_cast<uint8_t>(x >> 8));
        }
  }
  return out;
}

TexcoordSection DecodeTexcoordSection(const uint8_t* bytes, size_t size, size_t triangleCount,
                                      std::vector<FileTriangleTexels>* out, char* why, size_t whySize) {
  // The size test comes first so that memcmp stays inside the buffer. Once the tag has matched,
  // Absent is no longer possible: every later mismatch is Malformed.
  if (size < sizeof TEXCOORD_TAG || std::memcmp(bytes, TEXCOORD_TAG, sizeof TEXCOORD_TAG) != 0)
    return TexcoordSection::Absent;
  if (size < TEXCOORD_HEADER_BYTES) {
    std::snprintf(why, whySize, "texture-coordinate section cut short: %zu bytes, its header is %zu", size,
                  TEXCOORD_HEADER_BYTES);
    return TexcoordSection::Malformed;
  }
  const int32_t version = ReadLe32(bytes + 8);
  // Unsigned, so a length with its top bit set compares as a large number and is printed as one.
  const uint32_t length = static_cast<uint32_t>(ReadLe32(bytes + 12));
  const int32_t count = ReadLe32(bytes + 16);
  if (version != TEXCOORD_VERSION) {
    std::snprintf(why, whySize, "texture-coordinate section version %d, expected %d", version,
                  TEXCOORD_VERSION);
    return TexcoordSection::Malformed;
  }
  // The 16 bytes are tag, version and length word (8 + 4 + 4). The header test above keeps the
  // subtraction from wrapping.
  const size_t after = size - 16;  // bytes after the length word
  if (length != after) {
    std::snprintf(why, whySize, "texture-coordinate section length %u, but %zu bytes follow it", length,
                  after);
    return TexcoordSection::Malformed;
  }
  // The sign is tested before the cast, which would turn a negative count into a huge size_t.
  if (count < 0 || static_cast<size_t>(count) != triangleCount) {
    std::snprintf(why, whySize, "texture-coordinate section for %d triangles, the file has %zu", count,
                  triangleCount);
    return TexcoordSection::Malformed;
  }
  // The length already equals the bytes present, so this ties the real size to the triangle count.
  // It keeps the loop below in bounds, ending exactly at the last byte, and limits the allocation
  // to what the input can fill.
  if (after != 4 + TEXCOORD_TRIANGLE_BYTES * triangleCount) {
    std::snprintf(why, whySize, "texture-coordinate section length %u, expected %zu for %zu triangles",
                  length, 4 + TEXCOORD_TRIANGLE_BYTES * triangleCount, triangleCount);
    return TexcoordSection::Malformed;
  }
  // Filled locally and moved out at the end, so a bad texel halfway leaves *out as it was.
  std::vector<FileTriangleTexels> texels(triangleCount);
  const uint8_t* p = bytes + TEXCOORD_HEADER_BYTES;
  for (size_t i = 0; i < triangleCount; ++i)
    for (int k = 0; k < 3; ++k, p += 4) {
      const FileTexel c = {static_cast<uint16_t>(p[0] | p[1] << 8), static_cast<uint16_t>(p[2] | p[3] << 8)};
      // Both values are unsigned, so the upper limits are enough: u = 319 passes, 320 fails.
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

namespace {

// Declared separately to carry the attribute: the compiler checks the arguments from the fourth on
// against the format, which is the third.
bool Fail(char* error, size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The result is false in every case, so a caller can report and leave in one return statement.
bool Fail(char* error, size_t errorSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, errorSize, format, args);
  va_end(args);
  return false;
}

// The header and the two counts, and that every record they announce is
// there; *vertexCount and *triangleCount get the counts.
bool CheckLayout(const char* name, const uint8_t* data, size_t size, int32_t* vertexCount,
                 int32_t* triangleCount, char* error, size_t errorSize) {
  static const uint8_t header[OBJECT_HEADER_BYTES] = {OBJECT_MAGIC[0], OBJECT_MAGIC[1], OBJECT_MAGIC[2],
                                                      OBJECT_VERSION, 0};
  // Must precede the next test, where comparing zero bytes would match and call an empty file
  // truncated.
  if (size == 0) return Fail(error, errorSize, "%s: empty file, not an object file", name);
  // A file that is a proper prefix of the header counts as truncated: "ZA" ends here, while "ZB"
  // falls through to the magic test.
  if (size < OBJECT_HEADER_BYTES && std::memcmp(data, header, size) == 0)
    return Fail(error, errorSize, "%s: truncated: the file is %zu bytes, the header alone is 5", name, size);
  if (size < sizeof OBJECT_MAGIC || std::memcmp(data, OBJECT_MAGIC, sizeof OBJECT_MAGIC) != 0)
    return Fail(error, errorSize, "%s: not an object file (no \"ZAF\" header)", name);
  if (data[3] != OBJECT_VERSION)
    return Fail(error, errorSize, "%s: unsupported object file version %d (expected 2)", name, data[3]);
  // Byte 4 exists here: a 4-byte file with the right magic and version was already caught as a
  // prefix of the header.
  if (data[4] != 0)
    return Fail(error, errorSize, "%s: bad object file header (byte 4 is %d, expected 0)", name, data[4]);
  if (size < OBJECT_VERTICES_AT) return Fail(error, errorSize, "%s: truncated before the vertex count", name);
  const int32_t vertices = ReadLe32(data + OBJECT_HEADER_BYTES);
  if (vertices < 0) return Fail(error, errorSize, "%s: negative vertex count %d", name, vertices);
  const size_t vertexBytes = static_cast<size_t>(vertices) * OBJECT_VERTEX_BYTES;
  // Compared with the bytes left after the first count; size is at least 9 by now, so the
  // subtraction cannot wrap.
  if (vertexBytes > size - OBJECT_VERTICES_AT)
    return Fail(error, errorSize, "%s: truncated: %d vertices announced, the file is %zu bytes", name,
                vertices, size);
  if (size - OBJECT_VERTICES_AT - vertexBytes < OBJECT_COUNT_BYTES)
    return Fail(error, errorSize, "%s: truncated before the polygon count", name);
  const int32_t triangles = ReadLe32(data + OBJECT_VERTICES_AT + vertexBytes);
  if (triangles < 0) return Fail(error, errorSize, "%s: negative polygon count %d", name, triangles);
  // Bytes after the second count. The test before it guarantees that the fixed part and the
  // vertices fit, so this cannot wrap either.
  const size_t rest = size - OBJECT_FIXED_BYTES - vertexBytes;
  // Whole records that fit, rounded down: 40 remaining bytes hold 40 / 13 = 3 triangles, and one
  // byte is left over. Leftover bytes are no error here.
  if (static_cast<size_t>(triangles) > rest / OBJECT_TRIANGLE_BYTES)
    return Fail(error, errorSize, "%s: truncated: %d polygons announced, the file is %zu bytes", name,
                triangles, size);
  *vertexCount = vertices;
  *triangleCount = triangles;
  return true;
}

}  // namespace

bool DecodeObjectFile(const char* name, const uint8_t* data, size_t size, ObjectFile* object, char* error,
                      size_t errorSize) {
  int32_t vertexCount = 0, triangleCount = 0;
  if (!CheckLayout(name, data, size, &vertexCount, &triangleCount, error, errorSize)) return false;
  const uint8_t* triangles =
      data + OBJECT_FIXED_BYTES + static_cast<size_t>(vertexCount) * OBJECT_VERTEX_BYTES;
  // All indices are checked before the object changes, so a failure up to here keeps its old
  // contents. Later failures, out of memory or a malformed section, leave it partly replaced.
  for (int32_t i = 0; i < triangleCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Corner k of triangle i lies at 13 i + 4 k: corner 1 of triangle 2 is at byte 30. Records
      // are not aligned, which ReadLe32 handles by reading single bytes.
      const int32_t index =
          ReadLe32(triangles + static_cast<size_t>(i) * OBJECT_TRIANGLE_BYTES + static_cast<size_t>(k) * 4);
      // Has its own message because the range in the next one would read 0..-1.
      if (vertexCount == 0)
        return Fail(error, errorSize,
                    "%s: polygon %d corner %d: vertex index %d, but the object has no vertices", name, i, k,
                    index);
      if (index < 0 || index >= vertexCount)
        return Fail(error, errorSize, "%s: polygon %d corner %d: vertex index %d outside 0..%d", name, i, k,
                    index, vertexCount - 1);
    }
  }

  object->vertices.clear();
  object->triangles.clear();
  try {
    // CheckLayout has matched the count to the file size, so a corrupt count cannot ask for more
    // memory than the file's own vertex bytes.
    object->vertices.resize(static_cast<size_t>(vertexCount));
  } catch (const std::bad_alloc&) {
    return Fail(error, errorSize, "out of memory for %d vertices of %s", vertexCount, name);
  }
  const uint8_t* w = data + OBJECT_VERTICES_AT;
  for (FileVertex& v : object->vertices) {
    for (int32_t& word : v) {
      word = ReadLe32(w);
      w += 4;
    }
  }
  try {
    object->triangles.resize(static_cast<size_t>(triangleCount));
  } catch (const std::bad_alloc&) {
    return Fail(error, errorSize, "out of memory for %d polygons of %s", triangleCount, name);
  }
  const uint8_t* p = triangles;
  for (FileTriangle& t : object->triangles) {
    for (int k = 0; k < 3; ++k) t.corners[static_cast<size_t>(k)] = ReadLe32(p + k * 4);
    // The colour is the last byte of the record, after the three indices.
    t.color = p[OBJECT_TRIANGLE_BYTES - 1];
    p += OBJECT_TRIANGLE_BYTES;
  }
  object->texels.clear();
  char why[160];
  // p has stopped just past the last triangle, so the remainder is the optional section or
  // trailing bytes, possibly none.
  const size_t used = static_cast<size_t>(p - data);
  if (DecodeTexcoordSection(p, size - used, object->triangles.size(), &object->texels, why, sizeof why) ==
      TexcoordSection::Malformed)
    return Fail(error, errorSize, "%s: %s", name, why);
  return true;
}
