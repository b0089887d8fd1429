// The object file's optional texture-coordinate section: written and read
// back, ignored when the trailing bytes lack the tag, refused when it is
// tagged but malformed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/object_file.h"

namespace {

ObjectFile TexturedPair() {
  ObjectFile o;
  o.vertices = {{0, 0, 0}, {65536, 0, 0}, {0, 0, 65536}, {65536, 0, 65536}};
  o.triangles = {{{0, 1, 2}, 7}, {{1, 3, 2}, 9}};
  o.texels = {{{{0, 0}, {319, 0}, {0, 199}}}, {{{319, 0}, {319, 199}, {0, 199}}}};
  return o;
}

size_t TrianglesEnd(const ObjectFile& o) {
  return OBJECT_FIXED_BYTES + OBJECT_VERTEX_BYTES * o.vertices.size() +
         OBJECT_TRIANGLE_BYTES * o.triangles.size();
}

TexcoordSection Decode(const Bytes& file, size_t from, size_t triangles, std::vector<FileTriangleTexels>* out,
                       std::string* why) {
  char text[200] = "";
  const TexcoordSection kind =
      DecodeTexcoordSection(file.data() + from, file.size() - from, triangles, out, text, sizeof text);
  *why = text;
  return kind;
}

TEST(TexcoordSection, RoundTripsAndLeavesTheSpecifiedPartAsBefore) {
  const ObjectFile o = TexturedPair();
  const Bytes file = EncodeObjectFile(o);
  ObjectFile plain = o;
  plain.texels.clear();
  const Bytes without = EncodeObjectFile(plain);
  ASSERT_EQ(file.size(), without.size() + TEXCOORD_HEADER_BYTES + 2 * TEXCOORD_TRIANGLE_BYTES);
  EXPECT_TRUE(std::equal(without.begin(), without.end(), file.begin()));

  std::vector<FileTriangleTexels> texels;
  std::string why;
  ASSERT_EQ(Decode(file, TrianglesEnd(o), 2, &texels, &why), TexcoordSection::Present) << why;
  ASSERT_EQ(texels.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(texels[i][k].u, o.texels[i][k].u);
      EXPECT_EQ(texels[i][k].v, o.texels[i][k].v);
    }
  EXPECT_EQ(Decode(without, TrianglesEnd(o), 2, &texels, &why), TexcoordSection::Absent);
}

TEST(TexcoordSection, TrailingBytesWithoutTheWholeTagAreIgnored) {
  const ObjectFile o = TexturedPair();
  for (const std::string& tail : {std::string("notes"), std::string("\x89ZUV\r\n\x1a", 7),
                                  std::string(40, '\0'), std::string("\x89ZUV\n\x1a\n", 7)}) {
    Bytes file = EncodeObjectFile({o.vertices, o.triangles, {}});
    file.insert(file.end(), tail.begin(), tail.end());
    std::vector<FileTriangleTexels> texels;
    std::string why;
    EXPECT_EQ(Decode(file, TrianglesEnd(o), 2, &texels, &why), TexcoordSection::Absent) << tail;
    EXPECT_TRUE(texels.empty());
  }
}

TEST(TexcoordSection, TaggedButMalformedIsRefusedSayingWhat) {
  const ObjectFile o = TexturedPair();
  const size_t at = TrianglesEnd(o);
  struct Case {
    const char* name;
    void (*spoil)(Bytes*, size_t at);
    const char* message;
  };
  const Case cases[] = {
      {"header cut short", [](Bytes* f, size_t at) { f->resize(at + 12); },
       "texture-coordinate section cut short: 12 bytes, its header is 20"},
      {"version", [](Bytes* f, size_t at) { (*f)[at + 8] = 2; },
       "texture-coordinate section version 2, expected 1"},
      {"length word", [](Bytes* f, size_t at) { (*f)[at + 12] += 1; },
       "texture-coordinate section length 29, but 28 bytes follow it"},
      {"a byte more", [](Bytes* f, size_t) { f->push_back(0); },
       "texture-coordinate section length 28, but 29 bytes follow it"},
      {"count", [](Bytes* f, size_t at) { (*f)[at + 16] = 3; },
       "texture-coordinate section for 3 triangles, the file has 2"},
      {"u outside", [](Bytes* f, size_t at) { (*f)[at + 20 + 12 + 4] = 0x40, (*f)[at + 20 + 12 + 5] = 1; },
       "triangle 1 corner 1: texel (320, 199) outside the 320x200 texture"},
      {"v outside", [](Bytes* f, size_t at) { (*f)[at + 20 + 2] = 200; },
       "triangle 0 corner 0: texel (0, 200) outside the 320x200 texture"},
  };
  for (const Case& c : cases) {
    Bytes file = EncodeObjectFile(o);
    c.spoil(&file, at);
    std::vector<FileTriangleTexels> texels;
    std::string why;
    EXPECT_EQ(Decode(file, at, 2, &texels, &why), TexcoordSection::Malformed) << c.name;
    EXPECT_EQ(why, c.message) << c.name;
    EXPECT_TRUE(texels.empty()) << c.name;
  }
  // A section that agrees with itself but not with the file's triangles.
  std::vector<FileTriangleTexels> texels;
  std::string why;
  EXPECT_EQ(Decode(EncodeObjectFile(o), at, 1, &texels, &why), TexcoordSection::Malformed);
  EXPECT_EQ(why, "texture-coordinate section for 2 triangles, the file has 1");
}

}  // namespace
