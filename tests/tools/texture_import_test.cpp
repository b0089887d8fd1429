// A model's own textures: small OBJ + MTL models written here with a
// checkerboard picture (plain, repeated, missing), the texels and texture
// makeworld writes for them, and img2bitmap's fixed-palette mode.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <array>
#include <cmath>
#include <set>

#include "tests/tools/tool_test_support.h"

using namespace tooltest;

namespace {

constexpr int CHECKER = 32, CELL = 8;  // picture side and checker cell, pixels
constexpr uint8_t RED[3] = {220, 30, 30}, BLUE[3] = {30, 30, 220};

// Red where the cell's column and row add up even (row 0 the picture's top).
const uint8_t* CheckerAt(double px, double py) {
  return ((static_cast<int>(px) / CELL + static_cast<int>(py) / CELL) % 2 == 0) ? RED : BLUE;
}

void SaveChecker(const std::string& path) {
  std::vector<uint8_t> rgb(CHECKER * CHECKER * 3);
  for (int y = 0; y < CHECKER; ++y)
    for (int x = 0; x < CHECKER; ++x)
      for (int c = 0; c < 3; ++c) rgb[(y * CHECKER + x) * 3 + c] = CheckerAt(x, y)[c];
  ASSERT_NE(stbi_write_png(path.c_str(), CHECKER, CHECKER, 3, rgb.data(), 0), 0);
}

// The quad -1..1 in x and y, texture coordinates 0..repeats, with a
// material naming picture.
void WriteQuad(const ScratchDir& dir, double repeats, const std::string& picture) {
  char vt[128];
  std::snprintf(vt, sizeof vt, "vt 0 0\nvt %g 0\nvt %g %g\nvt 0 %g\n", repeats, repeats, repeats, repeats);
  WriteFile(dir / "quad.obj", std::string("mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n") + vt +
                                  "usemtl checker\nf 1/1 2/2 3/3 4/4\n");
  WriteFile(dir / "quad.mtl", "newmtl checker\nKd 1 1 1\nmap_Kd " + picture + "\n");
}

struct World {
  RunResult run;
  Object object;
  std::vector<uint8_t> raw, pal;
  const uint8_t* Colour(int u, int v) const { return &pal[3 * raw[static_cast<size_t>(v) * 320 + u]]; }
};

World MakeWorld(const ScratchDir& dir, std::vector<std::string> extra = {}) {
  World w;
  std::vector<std::string> argv = {MAKEWORLD, dir / "quad.obj", "-o", dir / "world"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  w.run = RunProcess(argv);
  EXPECT_EQ(w.run.status, 0) << w.run.err;
  std::string why;
  auto object = ReadObject(dir / "world/model.zaf", &why);
  EXPECT_TRUE(object) << why;
  if (object) w.object = *object;
  w.raw = ReadBytes(dir / "world/bitmap.raw");
  w.pal = ReadBytes(dir / "world/bitmap.pal");
  EXPECT_EQ(w.raw.size(), 64000u);
  EXPECT_EQ(w.pal.size(), 768u);
  return w;
}

bool Near(const uint8_t* level6, const uint8_t* rgb8, int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(((level6[c] << 2) | (level6[c] >> 4)) - rgb8[c]) > tolerance) return false;
  return true;
}

// Samples every triangle inside at barycentric points and compares the
// texture there with the checkerboard at the same place of the model (the
// quad's texture coordinates are linear in x and y: u = (x + 1) / 2 times
// the repeats). Points within a texel and a half of a cell edge are
// skipped. Returns the points compared.
int ExpectCheckerUnderTriangles(const World& w, double repeats) {
  const double scale = 200 / std::sqrt(2.0);  // makeworld's radius over the quad's
  int compared = 0;
  for (size_t t = 0; t < w.object.triangles.size(); ++t) {
    std::array<std::array<double, 3>, 3> p;
    for (int c = 0; c < 3; ++c) p[c] = LoadedPosition(w.object.vertices[w.object.triangles[t].corners[c]]);
    for (int i = 1; i < 6; ++i)
      for (int j = 1; i + j < 6; ++j) {
        double a = i / 6.0, b = j / 6.0, c = 1 - a - b;
        double x = (a * p[0][0] + b * p[1][0] + c * p[2][0]) / scale;
        double y = (a * p[0][1] + b * p[1][1] + c * p[2][1]) / scale;
        double u = (x + 1) / 2 * repeats, v = (y + 1) / 2 * repeats;
        double px = (u - std::floor(u)) * CHECKER, py = (1 - (v - std::floor(v))) * CHECKER;
        double ex = std::fmod(px, CELL), ey = std::fmod(py, CELL);
        if (ex < 1.5 || ex > CELL - 1.5 || ey < 1.5 || ey > CELL - 1.5) continue;
        const auto& tx = w.object.texels[t];
        int tu = static_cast<int>(a * tx[0].u + b * tx[1].u + c * tx[2].u);
        int tv = static_cast<int>(a * tx[0].v + b * tx[1].v + c * tx[2].v);
        EXPECT_TRUE(Near(w.Colour(tu, tv), CheckerAt(px, py), 24))
            << "triangle " << t << " at u " << u << " v " << v << " texel " << tu << "," << tv;
        ++compared;
      }
  }
  return compared;
}

}  // namespace

// The textured quad: its texels show the checkerboard in place; in the flat
// mode its faces take the picture's mean colour (between red and blue);
// the reserved entries keep their colours; the report gives the picture's
// size and room.
TEST(ModelTextures, QuadShowsItsCheckerboard) {
  ScratchDir dir;
  SaveChecker(dir / "checker.png");
  WriteQuad(dir, 1, "checker.png");
  World w = MakeWorld(dir);
  ASSERT_EQ(w.object.triangles.size(), 2u);
  ASSERT_EQ(w.object.texels.size(), 2u);
  EXPECT_GT(ExpectCheckerUnderTriangles(w, 1), 10);
  EXPECT_NE(w.run.err.find("makeworld: picture checker.png: 32x32, scaled to 32x32 at ("), std::string::npos)
      << w.run.err;
  EXPECT_NE(w.run.out.find("the model's picture in the texture"), std::string::npos) << w.run.out;
  for (const Triangle& t : w.object.triangles) {
    const uint8_t* flat = &w.pal[3 * t.color];
    EXPECT_FALSE(Near(flat, RED, 40) || Near(flat, BLUE, 40)) << "a mean colour, not one of the picture's";
    EXPECT_GT(flat[0], 8);
    EXPECT_GT(flat[2], 8);
    EXPECT_LT(std::abs(flat[0] - flat[2]), 8) << "half red, half blue";
  }
  const std::vector<std::pair<int, std::array<uint8_t, 3>>> reserved = {
      {0, {0, 0, 0}}, {3, {0, 63, 63}}, {15, {63, 63, 63}}};
  for (const auto& [entry, levels] : reserved)
    EXPECT_EQ(std::vector<uint8_t>(w.pal.begin() + 3 * entry, w.pal.begin() + 3 * entry + 3),
              std::vector<uint8_t>(levels.begin(), levels.end()))
        << "entry " << entry;
}

// Repeated pictures: triangles are split where they cross a tile's edge,
// each piece inside the picture's room, showing the checkerboard of its
// tile; beyond MAX_TILE_SPAN tiles the coordinates are clamped instead,
// however far beyond.
TEST(ModelTextures, RepeatedPictureSplitsTrianglesOrClampsBeyondTheBound) {
  struct Case {
    double repeats;
    size_t triangles;    // after splitting
    const char* report;  // a phrase of the report
    bool checker;        // the pieces show the repeated checkerboard
  };
  const std::vector<Case> cases = {
      {3, 18, "2 triangles split along the edges of the repeated pictures", true},
      {10, 2, "2 triangles span more than 4 repeats of their picture; their texture coordinates were clamped",
       false},
      // Past 2^53 a tile number plus one is the same number: clamped all the same.
      {3e16, 2,
       "2 triangles span more than 4 repeats of their picture; their texture coordinates were clamped",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeats);
    ScratchDir dir;
    SaveChecker(dir / "checker.png");
    WriteQuad(dir, c.repeats, "checker.png");
    World w = MakeWorld(dir);
    EXPECT_EQ(w.object.triangles.size(), c.triangles);
    EXPECT_NE(w.run.err.find(c.report), std::string::npos) << w.run.err;
    // Every piece inside the one room the picture got (32x32 at its place).
    int lo[2] = {320, 200}, hi[2] = {0, 0};
    for (const auto& t : w.object.texels)
      for (const Texel& x : t) {
        lo[0] = std::min(lo[0], x.u), lo[1] = std::min(lo[1], x.v);
        hi[0] = std::max(hi[0], x.u), hi[1] = std::max(hi[1], x.v);
      }
    EXPECT_LE(hi[0] - lo[0], CHECKER);
    EXPECT_LE(hi[1] - lo[1], CHECKER);
    if (c.checker) {
      EXPECT_GT(ExpectCheckerUnderTriangles(w, c.repeats), 40);
    }
  }
}

// A picture that cannot be read: the run goes on, the report says so, and
// the quad is shaded as untextured, pointing at the swatch of its shade,
// in the shade palette that needs no quantiser (the same world as without
// any material).
TEST(ModelTextures, MissingPictureShadesThePartAsUntextured) {
  ScratchDir dir, plain;
  WriteQuad(dir, 1, "missing.png");
  World w = MakeWorld(dir);
  EXPECT_NE(w.run.err.find("makeworld: picture missing.png: could not be read ("), std::string::npos)
      << w.run.err;
  EXPECT_NE(w.run.err.find("its triangles are shaded as untextured"), std::string::npos) << w.run.err;
  ASSERT_EQ(w.object.texels.size(), w.object.triangles.size());
  for (size_t t = 0; t < w.object.triangles.size(); ++t) {
    const auto& tx = w.object.texels[t];
    EXPECT_TRUE(tx[0] == tx[1] && tx[1] == tx[2]);
    EXPECT_EQ(w.raw[tx[0].v * 320 + tx[0].u], w.object.triangles[t].color);
  }
  WriteFile(plain / "quad.obj", "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n");
  World u = MakeWorld(plain);
  EXPECT_EQ(w.pal, u.pal);
  EXPECT_EQ(w.raw, u.raw);
  EXPECT_EQ(ReadBytes(dir / "world/model.zaf"), ReadBytes(plain / "world/model.zaf"));
}

// mesh2zaf uses the pictures only with --texture, and then writes the
// texture beside the object file it points into.
TEST(ModelTextures, Mesh2ZafWritesTexelsOnlyWithTexture) {
  ScratchDir dir;
  SaveChecker(dir / "checker.png");
  WriteQuad(dir, 1, "checker.png");
  std::string why;
  RunResult plain = RunProcess({MESH2ZAF, dir / "quad.obj", "-o", dir / "plain.zaf"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto object = ReadObject(dir / "plain.zaf", &why);
  ASSERT_TRUE(object) << why;
  EXPECT_TRUE(object->texels.empty());
  RunResult textured =
      RunProcess({MESH2ZAF, dir / "quad.obj", "-o", dir / "quad.zaf", "--texture", dir / "tex", "--center"});
  ASSERT_EQ(textured.status, 0) << textured.err;
  EXPECT_EQ(ListDir(dir / "tex"), (std::vector<std::string>{"bitmap.pal", "bitmap.raw"}));
  object = ReadObject(dir / "quad.zaf", &why);
  ASSERT_TRUE(object) << why;
  EXPECT_EQ(object->texels.size(), 2u);
  EXPECT_NE(textured.err.find("mesh2zaf: picture checker.png: 32x32"), std::string::npos) << textured.err;
}

// img2bitmap --fixed-palette: entries outside the free range keep the given
// levels exactly, transparent pixels take entry 0, the picture gets close
// colours; dithering is off unless asked for.
TEST(ModelTextures, FixedPaletteKeepsItsEntriesAndDithersOnlyWhenAsked) {
  ScratchDir dir;
  std::vector<uint8_t> rgba(320 * 200 * 4, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 160; x < 320; ++x) {
      uint8_t* p = &rgba[(y * 320 + x) * 4];
      p[0] = static_cast<uint8_t>(40 + (x - 160));  // a smooth ramp of 160 steps
      p[1] = static_cast<uint8_t>(100 + (x - 160) / 2);
      p[2] = 60;
      p[3] = 255;
    }
  ASSERT_NE(stbi_write_png((dir / "atlas.png").c_str(), 320, 200, 4, rgba.data(), 0), 0);
  std::vector<uint8_t> fixed(768);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) fixed[3 * i + c] = static_cast<uint8_t>((i * (c + 3) + 7 * c) % 64);
  const uint8_t reserved[3][4] = {{0, 0, 0, 0}, {3, 0, 63, 63}, {15, 63, 63, 63}};
  for (const auto& r : reserved) std::copy(r + 1, r + 4, fixed.begin() + 3 * r[0]);
  WriteFile(dir / "fixed.pal", fixed);
  const int first = 100, last = 131;  // 32 entries for the ramp

  // Runs of one index along the rows, and the indices each row uses: equal
  // when every colour of a row lies in one run (no dithering).
  std::vector<int> runs, distinct;
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither);
    std::string out = dir / (dither ? "dithered" : "plain");
    std::vector<std::string> argv = {
        IMG2BITMAP, dir / "atlas.png", "--fixed-palette", dir / "fixed.pal", "--free", "100..131", "-o", out};
    if (dither) argv.push_back("--dither");
    RunResult r = RunProcess(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> raw = ReadBytes(out + "/bitmap.raw"), pal = ReadBytes(out + "/bitmap.pal");
    ASSERT_EQ(raw.size(), 64000u);
    ASSERT_EQ(pal.size(), 768u);
    for (int i = 0; i < 256; ++i)
      if (i < first || i > last) {
        ASSERT_EQ(std::vector<uint8_t>(pal.begin() + 3 * i, pal.begin() + 3 * i + 3),
                  std::vector<uint8_t>(fixed.begin() + 3 * i, fixed.begin() + 3 * i + 3))
            << "entry " << i;
      }
    int rowRuns = 0, rowIndices = 0;
    for (int y = 0; y < 200; ++y) {
      std::set<int> used;
      for (int x = 0; x < 320; ++x) {
        int index = raw[y * 320 + x];
        if (x < 160) {
          ASSERT_EQ(index, 0) << "transparent pixels are not part of the picture";
          continue;
        }
        const uint8_t* want = &rgba[(y * 320 + x) * 4];
        EXPECT_TRUE(Near(&pal[3 * index], want, 16)) << x << "," << y;
        rowRuns += x == 160 || index != raw[y * 320 + x - 1];
        used.insert(index);
      }
      rowIndices += static_cast<int>(used.size());
    }
    runs.push_back(rowRuns);
    distinct.push_back(rowIndices);
  }
  EXPECT_EQ(runs[0], distinct[0]) << "without --dither each row steps through its colours once";
  EXPECT_GT(runs[1], 2 * distinct[1]) << "--dither mixes neighbouring colours";
}

TEST(ModelTextures, FixedPaletteRefusals) {
  ScratchDir dir;
  std::vector<uint8_t> small(64 * 32 * 4, 255);
  ASSERT_NE(stbi_write_png((dir / "small.png").c_str(), 64, 32, 4, small.data(), 0), 0);
  std::vector<uint8_t> full(320 * 200 * 4, 255);
  ASSERT_NE(stbi_write_png((dir / "full.png").c_str(), 320, 200, 4, full.data(), 0), 0);
  WriteFile(dir / "fixed.pal", std::vector<uint8_t>(768, 0));
  WriteFile(dir / "short.pal", std::vector<uint8_t>(100, 0));
  struct Case {
    std::string picture, palette, range;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"full.png", "fixed.pal", "16..3", 2, "--free must be FIRST..LAST within 0..255, not 16..3"},
      {"full.png", "fixed.pal", "16", 2, "--free must be FIRST..LAST within 0..255, not 16"},
      {"full.png", "fixed.pal", "2..20", 2, "--free must leave out entries 0, 3 and 15, which are reserved"},
      {"small.png", "fixed.pal", "16..255", 1, "is 64x32; a picture for --fixed-palette must be 320x200"},
      {"full.png", "short.pal", "16..255", 1, "short.pal: not a palette"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = RunProcess({IMG2BITMAP, dir / c.picture, "--fixed-palette", dir / c.palette, "--free",
                              c.range, "-o", dir / "out"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}
