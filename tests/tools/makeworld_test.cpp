// makeworld: a world folder from a model written here, with and without a
// picture, and refusals; the command-line basics of every tool.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "tests/tools/tool_test_support.h"

using namespace tooltest;

namespace {

// A wedge whose bounding-box centre is far from the origin, so that centring
// and scaling show.
const char* WEDGE_OBJ =
    "v 10 0 0\nv 14 0 0\nv 10 3 0\nv 10 0 2\nv 14 0 2\nv 10 3 2\n"
    "f 1 3 2\nf 4 5 6\nf 1 2 5 4\nf 2 3 6 5\nf 3 1 4 6\n";

void SaveStripes(const std::string& path) {
  std::vector<uint8_t> rgb(64 * 32 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    size_t x = (i / 3) % 64;
    rgb[i] = x < 32 ? 230 : 30;
    rgb[i + 1] = 40;
    rgb[i + 2] = x < 32 ? 30 : 230;
  }
  ASSERT_NE(stbi_write_png(path.c_str(), 64, 32, 3, rgb.data(), 0), 0);
}

// Points spread over a sphere of radius r round the origin: wherever the
// mouse turns a model of that radius, it stays inside them.
std::vector<std::array<double, 3>> SpherePoints(double r) {
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i <= 12; ++i)
    for (int j = 0; j < 24; ++j) {
      double lat = M_PI * i / 12 - M_PI / 2, lon = 2 * M_PI * j / 24;
      points.push_back(
          {r * std::cos(lat) * std::cos(lon), r * std::sin(lat), r * std::cos(lat) * std::sin(lon)});
    }
  return points;
}

}  // namespace

TEST(MakeWorld, MakesAViewableWorldFromAModel) {
  ScratchDir dir;
  WriteFile(dir / "wedge.obj", WEDGE_OBJ);
  RunResult r = RunProcess({MAKEWORLD, dir / "wedge.obj", "-o", dir / "world"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDir(dir / "world"),
            (std::vector<std::string>{"bitmap.pal", "bitmap.raw", "empty.zaf", "model.zaf", "world.wdb"}));

  std::optional<WorldFile> world = ReadWorld(dir / "world/world.wdb");
  ASSERT_TRUE(world);
  ASSERT_EQ(world->count, 14);
  EXPECT_EQ(world->objects[0].name, "model.zaf");
  for (int i = 1; i < 14; ++i) EXPECT_EQ(world->objects[static_cast<size_t>(i)].name, "empty.zaf");
  for (const WorldLine& line : world->objects)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(line.position[k], 0.0f);
      EXPECT_EQ(line.angles[k], 0.0f);
    }

  std::string why;
  auto empty = ReadObject(dir / "world/empty.zaf", &why);
  ASSERT_TRUE(empty) << why;
  EXPECT_TRUE(empty->vertices.empty() && empty->triangles.empty());
  auto model = ReadObject(dir / "world/model.zaf", &why);
  ASSERT_TRUE(model) << why;
  EXPECT_EQ(model->triangles.size(), 8u);
  // Centred on the origin (which the mouse turns it about) and scaled to
  // the default radius of 200.
  double farthest = 0;
  std::array<double, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  for (const Words& w : model->vertices) {
    auto p = LoadedPosition(w);
    farthest = std::max(farthest, std::hypot(p[0], p[1], p[2]));
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  EXPECT_NEAR(farthest, 200.0, 1e-3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lo[k], -hi[k], 1e-3);
  std::array<double, 3> inside{0, 0, 0};
  for (const Words& w : model->vertices)
    for (int k = 0; k < 3; ++k) inside[k] += w[k] / 65536.0 / model->vertices.size();
  EXPECT_EQ(OutwardInward(*model, inside), std::make_pair(8, 0));

  // However the model is turned it stays on screen, clear of the status
  // lines (rows 0..7 and 182..197), and in front of the near plane.
  std::array<double, 3> cam{world->camera[0], world->camera[1], world->camera[2]};
  std::array<double, 3> focus{world->camera[3], world->camera[4], world->camera[5]};
  EXPECT_LT(cam[2], 0) << "the camera looks at the model's front";
  for (const auto& p : SpherePoints(200)) {
    ScreenPoint s = ProjectPoint(p, cam, focus);
    EXPECT_GT(s.depth, 256);
    EXPECT_GE(s.sx, 0);
    EXPECT_LT(s.sx, 320);
    EXPECT_GE(s.sy, 8);
    EXPECT_LT(s.sy, 182);
  }

  // Without a picture the sample texture and palette are used.
  EXPECT_EQ(ReadBytes(dir / "world/bitmap.raw"), ReadBytes(std::string(SAMPLE_DIR) + "/bitmap.raw"));
  EXPECT_EQ(ReadBytes(dir / "world/bitmap.pal"), ReadBytes(std::string(SAMPLE_DIR) + "/bitmap.pal"));
}

TEST(MakeWorld, ConvertsTheGivenPicture) {
  ScratchDir dir;
  WriteFile(dir / "wedge.obj", WEDGE_OBJ);
  SaveStripes(dir / "stripes.png");
  RunResult r = RunProcess({MAKEWORLD, dir / "wedge.obj", "-o", dir / "world", "--image", dir / "stripes.png",
                            "--fit", "stretch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDir(dir / "world"),
            (std::vector<std::string>{"bitmap.pal", "bitmap.raw", "empty.zaf", "model.zaf", "world.wdb"}));
  std::vector<uint8_t> raw = ReadBytes(dir / "world/bitmap.raw"), pal = ReadBytes(dir / "world/bitmap.pal");
  ASSERT_EQ(raw.size(), 64000u);
  ASSERT_EQ(pal.size(), 768u);
  const uint8_t* left = &pal[3 * raw[100 * 320 + 40]];
  const uint8_t* right = &pal[3 * raw[100 * 320 + 280]];
  EXPECT_GT(left[0], 50);  // red half, then blue half
  EXPECT_LT(left[2], 15);
  EXPECT_GT(right[2], 50);
  EXPECT_LT(right[0], 15);
}

TEST(MakeWorld, RefusesBadInputAndWritesNothing) {
  struct Case {
    std::string name;
    bool modelExists, pictureGiven, folderExists;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing model", false, false, false, "makeworld: MODEL: cannot read"},
      {"missing model, folder kept", false, false, true, "makeworld: MODEL: cannot read"},
      {"bad picture", true, true, false, "img2bitmap: PICTURE: cannot read as a picture"},
      {"bad picture, folder kept", true, true, true, "makeworld: PICTURE: the image importer failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string model = dir / "m.obj", picture = dir / "p.png", out = dir / "world";
    if (c.modelExists) WriteFile(model, WEDGE_OBJ);
    WriteFile(picture, "not a picture");
    if (c.folderExists) {
      mkdir(out.c_str(), 0777);
      WriteFile(out + "/keep.txt", "mine");
    }
    std::vector<std::string> argv = {MAKEWORLD, model, "-o", out};
    if (c.pictureGiven) argv.insert(argv.end(), {"--image", picture});
    RunResult r = RunProcess(argv);
    EXPECT_GT(r.status, 0);  // a refusal, not a crash
    std::string message = c.message;
    message.replace(message.find(c.pictureGiven ? "PICTURE" : "MODEL"), c.pictureGiven ? 7 : 5,
                    c.pictureGiven ? picture : model);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    if (c.folderExists)
      EXPECT_EQ(ListDir(out), std::vector<std::string>{"keep.txt"});
    else
      EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(AllTools, HelpAndUsageErrors) {
  for (const char* tool : {MESH2ZAF, IMG2BITMAP, MAKEWORLD, MAKE_SAMPLE}) {
    SCOPED_TRACE(tool);
    RunResult help = RunProcess({tool, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos) << help.out;
    RunResult bare = RunProcess({tool});
    EXPECT_GT(bare.status, 0);
    EXPECT_NE(bare.err.find("required"), std::string::npos) << bare.err;
    RunResult unknown = RunProcess({tool, "x", "--no-such-option"});
    EXPECT_GT(unknown.status, 0);
  }
}
