// The generated sample world loads in the engine and shows its figure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "engine/setup.h"
#include "math/camera.h"
#include "math/trig.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "tests/support/fixture.h"
#include "video/framebuffer.h"

namespace {

using SampleWorld = FreshState;

TEST_F(SampleWorld, LoadsFourteenObjectsAndShowsTheirFronts) {
  char start[4096];
  ASSERT_NE(getcwd(start, sizeof start), nullptr);
  ASSERT_EQ(chdir(SAMPLE_DIR), 0) << SAMPLE_DIR;
  const int loaded = LoadWorldDatabase("world.wdb");
  FILE* image = std::fopen("bitmap.raw", "rb");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::fread(texture, 1, sizeof texture, image), sizeof texture);
  std::fclose(image);
  ASSERT_EQ(chdir(start), 0);
  ASSERT_EQ(loaded, 1) << loadError;
  ASSERT_EQ(objectCount, 14);
  for (int i = 0; i < objectCount; ++i) EXPECT_GT(objects[i].polygonCount, 0) << objects[i].name;
  SetDefaultTextureMapping();
  ASSERT_TRUE(BuildHierarchy());
  ASSERT_TRUE(ReserveFrameTables());

  // The stages of a frame, stopping after culling to count what faces the camera.
  TransformScene();
  ClipAndProjectScene();
  int total = 0, inFront = 0;
  for (int i = 0; i < objectCount; ++i) {
    for (int k = 0; k < objects[i].polygonCount; ++k) {
      inFront += objects[i].polygons[k].clipCount == 3;
      ++total;
    }
  }
  EXPECT_EQ(inFront, total) << "the camera is clear of the figure";
  CullBackFaces();
  // A closed figure shows about half its triangles; none of its parts is
  // turned inside out.
  EXPECT_GT(visibleCount, total / 3);
  EXPECT_LT(visibleCount, total * 2 / 3);
  for (int i = 0; i < objectCount; ++i) {
    int visible = 0;
    for (int v = 0; v < visibleCount; ++v) {
      const Polygon* p = visiblePolygons[v];
      visible += p >= objects[i].polygons && p < objects[i].polygons + objects[i].polygonCount;
    }
    EXPECT_GT(visible, 0) << objects[i].name;
    EXPECT_LT(visible, objects[i].polygonCount * 3 / 4) << objects[i].name;
  }
  visibleCount = 0;

  RenderFrame();
  int ink = 0;
  for (int y = 20; y < 175; ++y)
    for (int x = 0; x < 320; ++x) ink += backBuffer[y * 320 + x] != 0;
  EXPECT_GT(ink, 5000) << "the figure covers a good part of the frame";
}

}  // namespace
