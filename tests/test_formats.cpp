// The object and world codecs on their own: what the writer writes the
// reader reads back, and both keep the same rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/object_file.h"
#include "formats/world_file.h"

namespace {

TEST(ObjectCodec, DecodesWhatItEncodesAndIgnoresTrailingBytes) {
  const std::vector<ObjectFile> objects = {
      {},
      {{{0, 0, 0}}, {}},
      {{{INT32_MIN, INT32_MAX, -1}, {65536, -65536, 3}, {1, 2, 3}}, {{{0, 1, 2}, 7}, {{2, 2, 0}, 255}}},
  };
  for (const ObjectFile& object : objects) {
    SCOPED_TRACE(object.vertices.size());
    std::vector<uint8_t> bytes = EncodeObjectFile(object);
    for (int trailing : {0, 5}) {
      bytes.resize(bytes.size() + static_cast<size_t>(trailing), 0xEE);
      ObjectFile back = {{{9, 9, 9}}, {{{0, 0, 0}, 1}}};  // old contents are replaced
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
  struct Case {
    const char* name;
    void (*change)(World*);
    bool valid;
  };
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
    const std::string text = FormatWorld(world);
    World back;
    char error[256] = "";
    EXPECT_EQ(DecodeWorld("w.wdb", text.c_str(), text.size(), &back, error, sizeof error), c.valid) << error;
    if (!c.valid) {
      EXPECT_EQ(std::string(error).rfind("w.wdb:", 0), 0u) << error;
    }
  }
}

}  // namespace
