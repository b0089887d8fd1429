// The object and world codecs on their own: what the writer writes the
// reader reads back, and both keep the same rules; the object file's optional
// texture-coordinate section is ignored when trailing bytes lack its tag and
// refused when it is tagged but malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/object_file.h"
#include "formats/text_escape.h"
#include "formats/world_file.h"
#include "tests/object_file.h"

namespace {

// The round trip covers an object with no vertices, one with a vertex but no triangles, and one at
// the ends of the ranges: INT32_MIN and INT32_MAX coordinates, colour 255, and a triangle that
// repeats a corner.
TEST(ObjectCodec, DecodesWhatItEncodesAndIgnoresTrailingBytes) {
  const std::vector<ObjectFile> objects = {
      {},
      {{{0, 0, 0}}, {}, {}},
      {{{INT32_MIN, INT32_MAX, -1}, {65536, -65536, 3}, {1, 2, 3}}, {{{0, 1, 2}, 7}, {{2, 2, 0}, 255}}, {}},
  };
  for (const ObjectFile& object : objects) {
    SCOPED_TRACE(object.vertices.size());
    std::vector<uint8_t> bytes = EncodeObjectFile(object);
    for (int trailing : {0, 5}) {
      // The bytes grow across the passes, by 0 and then by 5. A tail of 0xEE does not start with
      // the section's tag, so the reader has to accept the file as if it ended after the
      // triangles.
      bytes.resize(bytes.size() + static_cast<size_t>(trailing), 0xEE);
      ObjectFile back = {{{9, 9, 9}}, {{{0, 0, 0}, 1}}, {}};  // old contents are replaced
      char error[256] = "";
      ASSERT_TRUE(DecodeObjectFile("o.zaf", bytes.data(), bytes.size(), &back, error, sizeof error)) << error;
      EXPECT_EQ(back.vertices, object.vertices);
      ASSERT_EQ(back.triangles.size(), object.triangles.size());
      for (size_t i = 0; i < back.triangles.size(); ++i) {
        EXPECT_EQ(back.triangles[i].corners, object.triangles[i].corners);
        EXPECT_EQ(back.triangles[i].color, object.triangles[i].color);
      }
    }
  }
}

// Every fraction is a multiple of 1/16, which a double holds exactly, so the tests can compare
// with EXPECT_EQ after a trip through text. Two objects are needed because the rule cases below
// change objects[1] as well as objects[0].
World SampleWorld() {
  return {{-12.5, 300.25, -1500.0},
          {0.0, 0.5, 32767.0},
          {{"body.zaf", {0.0, -0.0625, 12.0}, {0, 512, 1023}}, {"a.zaf", {-32767.5, 1.0, 2.0}, {1, 2, 3}}}};
}

TEST(WorldCodec, DecodesWhatItFormats) {
  const World world = SampleWorld();
  std::string why;
  ASSERT_TRUE(CheckWorld(world, &why)) << why;
  const std::string text = FormatWorld(world);
  World back;
  char error[256] = "";
  ASSERT_TRUE(DecodeWorld("w.wdb", text.c_str(), text.size(), &back, error, sizeof error)) << error << text;
  EXPECT_EQ(back.camera, world.camera);
  EXPECT_EQ(back.focus, world.focus);
  ASSERT_EQ(back.objects.size(), world.objects.size());
  for (size_t i = 0; i < back.objects.size(); ++i) {
    EXPECT_EQ(back.objects[i].file, world.objects[i].file);
    EXPECT_EQ(back.objects[i].position, world.objects[i].position);
    EXPECT_EQ(back.objects[i].angles, world.objects[i].angles);
  }
}

// A world the writer refuses is one the reader refuses too, and the
// limits themselves pass both.
TEST(WorldCodec, WriterAndReaderKeepTheSameRules) {
  // change is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* name;
    void (*change)(World*);
    bool valid;
  };
  // The pairs sit on either side of a limit: 159 characters pass and 160 do not, 32767.5 passes
  // and 32768 does not. The angles 0 and 1023, which pass, are already in SampleWorld.
  const std::vector<Case> cases = {
      {"name of 159 characters", [](World* w) { w->objects[0].file = std::string(159, 'n'); }, true},
      {"name of 160 characters", [](World* w) { w->objects[0].file = std::string(160, 'n'); }, false},
      {"angle 1024", [](World* w) { w->objects[1].angles[2] = 1024; }, false},
      {"angle -1", [](World* w) { w->objects[1].angles[0] = -1; }, false},
      {"position 32768", [](World* w) { w->objects[0].position[1] = 32768.0; }, false},
      {"camera -32768", [](World* w) { w->camera[0] = -32768.0; }, false},
      {"focus 32767.5", [](World* w) { w->focus[2] = 32767.5; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world = SampleWorld();
    c.change(&world);
    std::string why;
    EXPECT_EQ(CheckWorld(world, &why), c.valid) << why;
    // The world is formatted even when CheckWorld refused it, so that the reader meets the bad
    // value itself and has to refuse it on its own.
    const std::string text = FormatWorld(world);
    World back;
    char error[256] = "";
    EXPECT_EQ(DecodeWorld("w.wdb", text.c_str(), text.size(), &back, error, sizeof error), c.valid) << error;
    if (!c.valid) {
      // rfind with position 0 can match only at the start, so this asks whether the message begins
      // with the file name.
      EXPECT_EQ(std::string(error).rfind("w.wdb:", 0), 0u) << error;
    }
  }
}

// A square one unit wide (65536 in Fixed) in the xz plane, cut along the diagonal from vertex 1 to
// vertex 2. Both triangles give a shared vertex the same texel, and the texels reach the texture's
// last column and row, 319 and 199.
ObjectFile TexturedPair() {
  ObjectFile o;
  o.vertices = {{0, 0, 0}, {65536, 0, 0}, {0, 0, 65536}, {65536, 0, 65536}};
  o.triangles = {{{0, 1, 2}, 7}, {{1, 3, 2}, 9}};
  o.texels = {{{{0, 0}, {319, 0}, {0, 199}}}, {{{319, 0}, {319, 199}, {0, 199}}}};
  return o;
}

// The offset just past the triangle records, where a texture-coordinate section starts if there is
// one. It comes from the counts alone, so it holds with or without a section.
size_t TrianglesEnd(const ObjectFile& o) {
  return OBJECT_FIXED_BYTES + OBJECT_VERTEX_BYTES * o.vertices.size() +
         OBJECT_TRIANGLE_BYTES * o.triangles.size();
}

// Decodes the part of the file that starts at from, which must not exceed the file's size or the
// subtraction wraps. The triangle count is passed separately so that a test can make it disagree
// with the section.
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
  // The size check above has to come first: this form of std::equal reads as many bytes from file
  // as without holds.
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
  // Two of the tails are seven bytes long, one short of the eight that precede the version word.
  // The last has a bare line feed where the other has a carriage return and line feed.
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
  // Offsets from the section's start: version at 8, length at 12, count at 16, texels from 20. The
  // length covers the count and the texels, 4 + 2 * 12 = 28. A corner takes four bytes, u then v,
  // low byte first, so 20 + 12 + 4 is triangle 1, corner 1, and the bytes 0x40, 1 make 320.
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
    // Nothing partial may be left behind: in the "u outside" case triangle 0 is valid, yet the
    // output must still be empty.
    EXPECT_TRUE(texels.empty()) << c.name;
  }
  // A section that agrees with itself but not with the file's triangles.
  std::vector<FileTriangleTexels> texels;
  std::string why;
  EXPECT_EQ(Decode(EncodeObjectFile(o), at, 1, &texels, &why), TexcoordSection::Malformed);
  EXPECT_EQ(why, "texture-coordinate section for 2 triangles, the file has 1");
}

}  // namespace

// Control characters become \xHH, C0, DEL and the UTF-8 C1 controls alike;
// other text, UTF-8 included, stays; a short buffer ends at a whole escape.
TEST(TextEscape, ControlsBecomeHexAndTextStays) {
  // The bytes c2 9b form a C1 control and both are escaped, while c2 a0 lies just past that range
  // and stays. The 82 inside e2 82 ac belongs to a longer character, and a lone c2 at the end has
  // no second byte, so both stay. The csi literal is split to keep the 2 out of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain name.zaf", "plain name.zaf"},
      {"\x1b]0;PWNED\x07", "\\x1b]0;PWNED\\x07"},
      {"a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f"},
      {"csi \xc2\x9b"
       "2J",
       "csi \\xc2\\x9b2J"},
      {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac"},
      {"end \xc2", "end \xc2"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(EscapeControls(text), shown) << shown;
    char out[64];
    EXPECT_STREQ(EscapeControls(text.c_str(), out, sizeof out), shown.c_str());
  }
  // The explicit length carries the zero byte into the string; built from the bare literal it
  // would end after "a".
  EXPECT_EQ(EscapeControls(std::string("a\0b", 3)), "a\\x00b");
  // Seven bytes hold "ab", one four-character escape and the terminator exactly, so the second
  // escape is dropped whole.
  char small[7];
  EXPECT_STREQ(EscapeControls("ab\x1b\x1b", small, sizeof small), "ab\\x1b");
}
