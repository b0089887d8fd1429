// The generated sample world: its files, its meshes, the framing of the
// posed figure, the texture and palette, and that the generator repeats
// itself byte for byte.
#include <gtest/gtest.h>

#include <set>

#include "tests/tools/tool_test_support.h"

using namespace tooltest;

namespace {

const std::string SAMPLE = SAMPLE_DIR;

std::vector<Object> LoadObjects(const WorldFile& world) {
  std::vector<Object> objects;
  for (const WorldLine& line : world.objects) {
    std::string why;
    auto o = ReadObject(SAMPLE + "/" + line.name, &why);
    EXPECT_TRUE(o) << why;
    objects.push_back(o.value_or(Object{}));
  }
  return objects;
}

// The viewer's fixed tree: 1 and the first segment of each limb hang from
// the body, every other segment from the one before it.
int ParentOf(int i) { return i == 0 ? -1 : (i == 1 || (i - 2) % 3 == 0) ? 0 : i - 1; }

// A point of object i in world space: turned about y, then x, then z by the
// object's angles (1024 to the turn), moved to its position, then the same
// for each parent in turn.
std::array<double, 3> Posed(const WorldFile& world, int i, std::array<double, 3> p) {
  for (int k = i; k >= 0; k = ParentOf(k)) {
    const WorldLine& o = world.objects[static_cast<size_t>(k)];
    double ax = o.angles[0] * 2 * M_PI / 1024, ay = o.angles[1] * 2 * M_PI / 1024,
           az = o.angles[2] * 2 * M_PI / 1024;
    p = {p[0] * std::cos(ay) + p[2] * std::sin(ay), p[1], p[2] * std::cos(ay) - p[0] * std::sin(ay)};
    p = {p[0], p[1] * std::cos(ax) - p[2] * std::sin(ax), p[1] * std::sin(ax) + p[2] * std::cos(ax)};
    p = {p[0] * std::cos(az) - p[1] * std::sin(az), p[0] * std::sin(az) + p[1] * std::cos(az), p[2]};
    for (int c = 0; c < 3; ++c) p[c] += o.position[c];
  }
  return p;
}

}  // namespace

TEST(SampleWorld, ListsFourteenWellFormedObjects) {
  std::optional<WorldFile> world = ReadWorld(SAMPLE + "/world.wdb");
  ASSERT_TRUE(world) << "world.wdb does not follow the world file's patterns";
  ASSERT_EQ(world->count, 14);
  size_t triangles = 0;
  std::set<std::string> names;
  for (const WorldLine& line : world->objects) {
    SCOPED_TRACE(line.name);
    EXPECT_EQ(line.name.find('/'), std::string::npos);
    names.insert(line.name);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GT(line.position[k], -32768.0f);
      EXPECT_LT(line.position[k], 32768.0f);
      EXPECT_EQ(line.angles[k], std::floor(line.angles[k]));
      EXPECT_GE(line.angles[k], 0.0f);
      EXPECT_LE(line.angles[k], 1023.0f);
    }
  }
  EXPECT_EQ(names.size(), 14u);
  for (const Object& o : LoadObjects(*world)) {
    EXPECT_GT(o.triangles.size(), 0u);
    triangles += o.triangles.size();
  }
  // Even with every triangle facing the camera the frame's list of 3000 holds them.
  EXPECT_LE(triangles, 3000u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_GT(world->camera[k], -32768.0f);
    EXPECT_LT(world->camera[k], 32768.0f);
  }
}

TEST(SampleWorld, MeshesAreClosedAndShowTheirOutside) {
  std::optional<WorldFile> world = ReadWorld(SAMPLE + "/world.wdb");
  ASSERT_TRUE(world);
  std::vector<Object> objects = LoadObjects(*world);
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(world->objects[i].name);
    const Object& o = objects[i];
    // Closed and consistently wound, and each closed part encloses a
    // positive volume with its normals taken in file words, which is what
    // the viewer draws as the outside.
    std::string why;
    std::vector<double> volumes = ClosedPartVolumes(o, &why);
    EXPECT_EQ(why, "");
    EXPECT_FALSE(volumes.empty());
    for (double v : volumes) EXPECT_GT(v, 0);
  }
}

TEST(SampleWorld, CameraFramesThePosedFigure) {
  std::optional<WorldFile> world = ReadWorld(SAMPLE + "/world.wdb");
  ASSERT_TRUE(world);
  std::vector<Object> objects = LoadObjects(*world);
  std::array<double, 3> cam{world->camera[0], world->camera[1], world->camera[2]};
  std::array<double, 3> focus{world->camera[3], world->camera[4], world->camera[5]};
  double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
  for (size_t i = 0; i < objects.size(); ++i) {
    for (const Words& w : objects[i].vertices) {
      ScreenPoint s = ProjectPoint(Posed(*world, static_cast<int>(i), LoadedPosition(w)), cam, focus);
      EXPECT_GT(s.depth, 280) << world->objects[i].name << " is too close to the near plane";
      top = std::min(top, s.sy);
      bottom = std::max(bottom, s.sy);
      left = std::min(left, s.sx);
      right = std::max(right, s.sx);
    }
  }
  // On screen, clear of the status lines, and large enough to see.
  EXPECT_GE(top, 8);
  EXPECT_LT(bottom, 182);
  EXPECT_GE(left, 0);
  EXPECT_LT(right, 320);
  EXPECT_GT(bottom - top, 120);
  // The limbs reach out: the figure is wider than its body alone.
  EXPECT_GT(right - left, 100);
}

TEST(SampleWorld, ColourBytesShadeThePoseFromTheLight) {
  // Flat views show each triangle's colour byte: a shade of the plate ramp
  // (body and limbs) or the rivet ramp (head, hands, feet), brighter the
  // more the posed face turns towards the light from above, in front and a
  // little to the left, world (-1, 2, -2) / 3.
  std::optional<WorldFile> world = ReadWorld(SAMPLE + "/world.wdb");
  ASSERT_TRUE(world);
  std::vector<Object> objects = LoadObjects(*world);
  std::map<bool, std::vector<std::pair<double, int>>> byRamp;  // accent ramp -> (light, colour)
  for (size_t i = 0; i < objects.size(); ++i) {
    bool accent = i == 1 || i == 4 || i == 7 || i == 10 || i == 13;
    for (const Triangle& t : objects[i].triangles) {
      std::array<std::array<double, 3>, 3> p;
      for (int c = 0; c < 3; ++c)
        p[c] = Posed(*world, static_cast<int>(i), LoadedPosition(objects[i].vertices[t.corners[c]]));
      // World axes are left-handed (z away): the drawn side's normal is (c2 - c0) x (c1 - c0).
      std::array<double, 3> u, v;
      for (int k = 0; k < 3; ++k) {
        u[k] = p[2][k] - p[0][k];
        v[k] = p[1][k] - p[0][k];
      }
      std::array<double, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
      double light = (-n[0] + 2 * n[1] - 2 * n[2]) / 3 / std::hypot(n[0], n[1], n[2]);
      byRamp[accent].push_back({std::max(light, 0.0), t.color});
      if (accent) {
        EXPECT_GE(t.color, 176);
        EXPECT_LT(t.color, 240);
      } else {
        EXPECT_GE(t.color, 40);
        EXPECT_LT(t.color, 176);
      }
    }
  }
  for (auto& [accent, shades] : byRamp) {
    SCOPED_TRACE(accent ? "rivet ramp" : "plate ramp");
    std::sort(shades.begin(), shades.end());
    for (size_t k = 1; k < shades.size(); ++k)
      if (shades[k].first > shades[k - 1].first + 1e-6) {
        EXPECT_GE(shades[k].second, shades[k - 1].second);
      }
    EXPECT_GT(shades.back().second - shades.front().second, 30) << "lit and unlit faces differ";
  }
}

TEST(SampleWorld, PaletteAndTextureSuitTheTriangleMapping) {
  std::vector<uint8_t> raw = ReadBytes(SAMPLE + "/bitmap.raw"), pal = ReadBytes(SAMPLE + "/bitmap.pal");
  ASSERT_EQ(raw.size(), 64000u);
  ASSERT_EQ(pal.size(), 768u);
  for (uint8_t level : pal) ASSERT_LE(level, 63);
  EXPECT_EQ(std::vector<uint8_t>(pal.begin(), pal.begin() + 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_LE(pal[9], 8);
  EXPECT_GE(pal[10], 56);
  EXPECT_GE(pal[11], 56);
  EXPECT_EQ(std::vector<uint8_t>(pal.begin() + 45, pal.begin() + 48), (std::vector<uint8_t>{63, 63, 63}));

  // Every triangle shows the image triangle (0, 0), (0, 100), (160, 100).
  std::set<int> used;
  for (int v = 0; v <= 100; ++v)
    for (int u = 0; u * 100 <= 160 * v; ++u) {
      int index = raw[static_cast<size_t>(v) * 320 + u];
      used.insert(index);
      ASSERT_NE(index, 0) << "texel " << u << "," << v << " would show as the background";
    }
  EXPECT_GE(used.size(), 32u) << "the triangle needs visible structure";
  // A quad's two triangles show that triangle turned by half a turn against
  // each other: a texture unchanged by that turn joins them without a seam.
  for (int v = 0; v < 100; ++v)
    for (int u = 0; u < 160; ++u)
      ASSERT_EQ(raw[static_cast<size_t>(v) * 320 + u], raw[static_cast<size_t>(99 - v) * 320 + (159 - u)])
          << u << "," << v;
}

TEST(SampleWorld, GeneratorRepeatsItselfExactly) {
  ScratchDir dir;
  RunResult r = RunProcess({MAKE_SAMPLE, dir.path});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files = ListDir(dir.path);
  EXPECT_EQ(files.size(), 17u);
  // Only the generator's own files: the build's sample folder may also hold
  // what a user saved there (a screenshot taken in the viewer).
  for (const std::string& f : files) {
    ASSERT_TRUE(std::filesystem::exists(SAMPLE + "/" + f)) << f;
    EXPECT_EQ(ReadBytes(dir / f), ReadBytes(SAMPLE + "/" + f)) << f;
  }
}
