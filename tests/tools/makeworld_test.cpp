// makeworld: a world folder from a model written here, with and without a
// picture, and refusals; the command-line basics of every tool.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <array>
#include <set>

#include "files/output.h"
#include "tests/tools/tool_test_support.h"

using namespace tooltest;
namespace fs = std::filesystem;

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
            (std::vector<std::string>{"bitmap.pal", "bitmap.raw", "model.zaf", "world.wdb"}));
  EXPECT_NE(r.out.find("viewer -C " + dir / "world" + "\n"), std::string::npos) << r.out;

  // One object, the model, where the viewer's tree puts the one the mouse turns.
  std::optional<WorldFile> world = ReadWorld(dir / "world/world.wdb");
  ASSERT_TRUE(world);
  ASSERT_EQ(world->count, 1);
  EXPECT_EQ(world->objects[0].name, "model.zaf");
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(world->objects[0].position[k], 0.0f);
    EXPECT_EQ(world->objects[0].angles[k], 0.0f);
  }

  std::string why;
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

  // Without pictures the triangles are shades of the grey ramp (16..45) and
  // the palette holds it, dark to light, beside the reserved black, cyan and
  // white. Each triangle's corners point at a swatch of its own colour byte,
  // so the textured mode shows the same shade as the flat mode; the
  // swatch's right column holds the full grey (45), which the lit mode
  // lights.
  std::vector<uint8_t> raw = ReadBytes(dir / "world/bitmap.raw"), pal = ReadBytes(dir / "world/bitmap.pal");
  ASSERT_EQ(raw.size(), 64000u);
  ASSERT_EQ(pal.size(), 768u);
  EXPECT_EQ(std::vector<uint8_t>(pal.begin(), pal.begin() + 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(pal.begin() + 9, pal.begin() + 12), (std::vector<uint8_t>{0, 63, 63}));
  EXPECT_EQ(std::vector<uint8_t>(pal.begin() + 45, pal.begin() + 48), (std::vector<uint8_t>{63, 63, 63}));
  for (int i = 17; i < 46; ++i) EXPECT_GE(pal[3 * i], pal[3 * (i - 1)]) << "entry " << i;
  EXPECT_GT(pal[3 * 45], pal[3 * 16] + 30);
  EXPECT_GT(pal[3 * 16], 8) << "the darkest shade still stands out from the black background";
  for (uint8_t level : pal) ASSERT_LE(level, 63);
  std::set<int> shades;
  ASSERT_EQ(model->texels.size(), model->triangles.size());
  for (size_t i = 0; i < model->triangles.size(); ++i) {
    const Triangle& t = model->triangles[i];
    EXPECT_GE(t.color, 16);
    EXPECT_LT(t.color, 46);
    shades.insert(t.color);
    for (const Texel& c : model->texels[i])
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          EXPECT_EQ(raw[(c.v + dy) * 320 + c.u + dx], dx == 0 ? t.color : 45) << "triangle " << i;
  }
  EXPECT_GE(shades.size(), 3u) << "the faces turned different ways get different shades";
}

TEST(MakeWorld, ConvertsTheGivenPicture) {
  ScratchDir dir;
  WriteFile(dir / "wedge.obj", WEDGE_OBJ);
  SaveStripes(dir / "stripes.png");
  RunResult r = RunProcess({MAKEWORLD, dir / "wedge.obj", "-o", dir / "world", "--image", dir / "stripes.png",
                            "--fit", "stretch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDir(dir / "world"),
            (std::vector<std::string>{"bitmap.pal", "bitmap.raw", "model.zaf", "world.wdb"}));
  EXPECT_NE(r.out.find("viewer -C " + dir / "world" + "\n"), std::string::npos) << r.out;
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

TEST(MakeWorld, SplitWritesOneObjectPerMesh) {
  ScratchDir dir;
  WriteFile(dir / "two.obj",
            "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
            "o second\nv 0 0 2\nv 1 0 2\nv 1 1 2\nv 0 1 2\nf 4 5 6 7\n");
  RunResult r = RunProcess({MAKEWORLD, dir / "two.obj", "-o", dir / "world", "--split"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDir(dir / "world"), (std::vector<std::string>{"bitmap.pal", "bitmap.raw", "model_0.zaf",
                                                              "model_1.zaf", "world.wdb"}));
  std::optional<WorldFile> world = ReadWorld(dir / "world/world.wdb");
  ASSERT_TRUE(world);
  ASSERT_EQ(world->count, 2);
  EXPECT_EQ(world->objects[0].name, "model_0.zaf");
  EXPECT_EQ(world->objects[1].name, "model_1.zaf");
  std::string why;
  auto first = ReadObject(dir / "world/model_0.zaf", &why),
       second = ReadObject(dir / "world/model_1.zaf", &why);
  ASSERT_TRUE(first && second) << why;
  EXPECT_EQ(first->triangles.size(), 1u);
  EXPECT_EQ(second->triangles.size(), 2u);
}

// The six-up sheet: the viewer renders the model once per up, flat as the
// world is made; the panels are labelled and differ, and nothing is left
// behind in the scratch folder.
TEST(MakeWorld, PreviewShowsTheSixUpAxes) {
  ScratchDir dir, scratch;
  WriteFile(dir / "wedge.obj", WEDGE_OBJ);
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", scratch.path.c_str(), 1);
  RunResult r =
      RunProcess({MAKEWORLD, dir / "wedge.obj", "--preview-ups", dir / "ups.png", "--viewer", VIEWER});
  RunResult missing = RunProcess(
      {MAKEWORLD, dir / "wedge.obj", "--preview-ups", dir / "none.png", "--viewer", dir / "no-viewer"});
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDir(scratch.path), std::vector<std::string>{});
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"ups.png", "wedge.obj"}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot run the viewer"), std::string::npos) << missing.err;

  int w = 0, h = 0, n = 0;
  stbi_uc* sheet = stbi_load((dir / "ups.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(sheet, nullptr);
  // Two columns (+ and -) of three rows (x, y, z): each a 20-row label over
  // a 320x200 frame, 8 pixels apart.
  ASSERT_EQ(w, 2 * 320 + 8);
  ASSERT_EQ(h, 3 * 220 + 16);
  std::vector<std::vector<uint8_t>> panels;
  for (int k = 0; k < 6; ++k) {
    int x0 = (k % 2) * 328, y0 = (k / 2) * 228;
    int labelInk = 0, modelInk = 0;
    std::vector<uint8_t> panel;
    std::set<std::array<stbi_uc, 3>> colours;
    for (int y = 0; y < 220; ++y)
      for (int x = 0; x < 320; ++x) {
        const stbi_uc* p = &sheet[((y0 + y) * w + x0 + x) * 3];
        bool lit = p[0] + p[1] + p[2] > 0;
        if (y < 20) labelInk += lit;
        if (y >= 40 && y < 200) {  // the frame between the status lines
          modelInk += lit;
          panel.insert(panel.end(), p, p + 3);
          if (lit) colours.insert({p[0], p[1], p[2]});
        }
      }
    EXPECT_GT(labelInk, 20) << "panel " << k;
    EXPECT_GT(modelInk, 500) << "panel " << k;
    // Flat: one colour a triangle at most (textured would show the bitmap).
    EXPECT_LE(colours.size(), 8u) << "panel " << k;
    panels.push_back(panel);
  }
  stbi_image_free(sheet);
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b) EXPECT_NE(panels[a], panels[b]) << a << " and " << b;
}

TEST(MakeWorld, RefusesBadInputAndWritesNothing) {
  struct Case {
    std::string name;
    std::string model;  // its text; empty: no model file
    bool pictureGiven;
    std::string folderHolds;  // a file already in the output folder; empty: no folder
    std::string message;      // OUT, MODEL and PICTURE stand for the paths
    bool split = false;
  };
  // One mesh more than --split writes: every object file is a temporary
  // removed on a signal, and the table of those has room for the others too.
  const int tooMany = MAX_TEMPORARIES - 6;
  std::string manyMeshes;
  for (int i = 0; i < tooMany; ++i)
    manyMeshes += "o m" + std::to_string(i) + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n";
  const std::vector<Case> cases = {
      {"missing model", "", false, "", "makeworld: MODEL: cannot open"},
      {"missing model, folder kept", "", false, "keep.txt", "makeworld: MODEL: cannot open"},
      {"bad picture", WEDGE_OBJ, true, "", "img2bitmap: PICTURE: cannot read as a picture"},
      {"bad picture, folder kept", WEDGE_OBJ, true, "keep.txt",
       "makeworld: PICTURE: the image importer failed"},
      {"a world already there", WEDGE_OBJ, false, "world.wdb", "makeworld: OUT: already holds a world"},
      {"more meshes than --split takes", manyMeshes, false, "",
       "makeworld: MODEL: " + std::to_string(tooMany) + " meshes; --split makes at most", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string model = dir / "m.obj", picture = dir / "p.png", out = dir / "world";
    if (!c.model.empty()) WriteFile(model, c.model);
    WriteFile(picture, "not a picture");
    if (!c.folderHolds.empty()) {
      mkdir(out.c_str(), 0777);
      WriteFile(out + "/" + c.folderHolds, "mine");
    }
    std::vector<std::string> argv = {MAKEWORLD, model, "-o", out};
    if (c.pictureGiven) argv.insert(argv.end(), {"--image", picture});
    if (c.split) argv.push_back("--split");
    RunResult r = RunProcess(argv);
    EXPECT_EQ(r.status, 1);
    std::string message = c.message;
    for (const auto& [name, path] :
         {std::pair<std::string, std::string>{"OUT", out}, {"MODEL", model}, {"PICTURE", picture}})
      if (size_t at = message.find(name); at != std::string::npos) message.replace(at, name.size(), path);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    if (!c.folderHolds.empty()) {
      EXPECT_EQ(ListDir(out), std::vector<std::string>{c.folderHolds});
      EXPECT_EQ(ReadText(out + "/" + c.folderHolds), "mine");
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// Files of the folder are replaced only with --force: a world's, or files
// of the names a world has in a folder without one.
TEST(MakeWorld, ReplacesAWorldOnlyWhenForced) {
  ScratchDir dir;
  WriteFile(dir / "m.obj", WEDGE_OBJ);
  ASSERT_EQ(RunProcess({MAKEWORLD, dir / "m.obj", "-o", dir / "world"}).status, 0);
  WriteFile(dir / "world/world.wdb", "mine");
  EXPECT_EQ(RunProcess({MAKEWORLD, dir / "m.obj", "-o", dir / "world"}).status, 1);
  EXPECT_EQ(ReadText(dir / "world/world.wdb"), "mine");
  RunResult r = RunProcess({MAKEWORLD, dir / "m.obj", "-o", dir / "world", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadWorld(dir / "world/world.wdb"));

  // A folder without a world whose files the world would replace.
  fs::create_directory(dir / "mine");
  WriteFile(dir / "mine/bitmap.raw", "my picture");
  WriteFile(dir / "mine/model.zaf", "my model");
  r = RunProcess({MAKEWORLD, dir / "m.obj", "-o", dir / "mine"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "makeworld: " + dir / "mine" +
                ": already holds model.zaf and bitmap.raw, which the world would replace; give --force to "
                "replace them\n");
  EXPECT_EQ(ListDir(dir / "mine"), (std::vector<std::string>{"bitmap.raw", "model.zaf"}));
  EXPECT_EQ(ReadText(dir / "mine/bitmap.raw"), "my picture");
  r = RunProcess({MAKEWORLD, dir / "m.obj", "-o", dir / "mine", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadWorld(dir / "mine/world.wdb"));
}

// Without -o the world goes into a folder named after the model, here; the
// command printed to view it runs from here, by the viewer's path when
// "viewer" on the PATH is not the viewer beside the tool.
TEST(MakeWorld, WithoutOutputTheFolderIsNamedAfterTheModelAndTheCommandWorks) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "models");
  WriteFile(dir / "models/wedge.obj", WEDGE_OBJ);
  const std::string viewerFolder = std::filesystem::path(VIEWER).parent_path().string();
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  auto command = [](const std::string& out) {
    const std::string intro = "makeworld: view it with: ";
    const size_t at = out.find(intro), end = out.find(" -C wedge\n", at);
    return at == std::string::npos || end == std::string::npos
               ? std::string()
               : out.substr(at + intro.size(), end - at - intro.size());
  };
  struct Case {
    const char* what;
    std::string path;  // PATH for makeworld
    bool named;        // "viewer" is printed
  };
  for (const Case& c : {Case{"viewer not on the PATH", "/nonexistent", false},
                        Case{"the viewer beside the tool on the PATH", viewerFolder + ":" + path, true}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "wedge");
    setenv("PATH", c.path.c_str(), 1);
    const RunResult r = RunProcess({MAKEWORLD, "models/wedge.obj"}, dir.path);
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListDir(dir / "wedge"),
              (std::vector<std::string>{"bitmap.pal", "bitmap.raw", "model.zaf", "world.wdb"}));
    const std::string viewer = command(r.out);
    ASSERT_FALSE(viewer.empty()) << r.out;
    if (c.named) {
      EXPECT_EQ(viewer, "viewer");
      continue;
    }
    EXPECT_NE(viewer, "viewer");
    const RunResult view = RunProcess({viewer, "-C", "wedge", "--headless"}, dir.path);
    EXPECT_EQ(view.status, 0) << viewer << ": " << view.err;
  }
  const RunResult again = RunProcess({MAKEWORLD, "models/wedge.obj"}, dir.path);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("makeworld: wedge: already holds a world (world.wdb)"), std::string::npos)
      << again.err;
}

// Help and messages read as the viewer's: the help lists --help and
// --version first and none of the option parser's own words; a usage error
// is one line "tool: what is wrong (tool --help lists the options)".
TEST(AllTools, HelpVersionAndUsageErrors) {
  for (const char* tool : {MESH2ZAF, IMG2BITMAP, MAKEWORLD, MAKE_SAMPLE, MAKE_BENCH_WORLD}) {
    std::string name = tool;
    name = name.substr(name.find_last_of('/') + 1);
    SCOPED_TRACE(name);
    RunResult help = RunProcess({tool, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("Usage: " + name + " [OPTIONS] "), help.out.find("Usage:")) << help.out;
    EXPECT_NE(help.out.find("Usage:"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  -h,--help                   Print this help message and exit\n"
                            "  --version                   Display program version information and exit\n"),
              std::string::npos)
        << help.out;
    for (const char* raw : {"Excludes", "Needs", "REQUIRED", " x 2", " x 3", "TEXT", " INT", "FLOAT"})
      EXPECT_EQ(help.out.find(raw), std::string::npos) << raw << " in\n" << help.out;
    RunResult version = RunProcess({tool, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(name + " ", 0), 0u) << version.out;
    struct Usage {
      std::vector<std::string> args;
      std::string message;
    };
    for (const Usage& u : std::vector<Usage>{{{}, "give a "},
                                             {{"x", "--no-such-option"}, "--no-such-option"},
                                             {{"x", "y", "z"}, "not expected"},
                                             {{""}, " must name a"}}) {
      std::vector<std::string> argv = {tool};
      argv.insert(argv.end(), u.args.begin(), u.args.end());
      RunResult r = RunProcess(argv);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(r.err.rfind(name + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(u.message), std::string::npos) << r.err;
      const std::string tail = " (" + name + " --help lists the options)\n";
      EXPECT_EQ(r.err.find(tail), r.err.size() - tail.size()) << r.err;
    }
  }
  // Values out of their range, in words.
  struct Value {
    std::vector<std::string> argv;
    std::string message;
  };
  const std::vector<Value> values = {
      {{MAKEWORLD, "m.obj", "--radius", "0"}, "makeworld: --radius must be between 1 and 6000, not 0"},
      {{MAKEWORLD, "m.obj", "--radius"}, "makeworld: --radius needs a number"},
      {{MAKEWORLD, "m.obj", "--elevation", "x"}, "makeworld: --elevation must be between -80 and 80, not x"},
      {{MAKEWORLD, "m.obj", "--up", "w"}, "makeworld: --up must be x, y, z, -x, -y or -z, not \"w\""},
      {{MAKEWORLD, "m.obj", "--fit", "fill"},
       "makeworld: --fit must be crop, letterbox or stretch, not \"fill\""},
      {{MAKEWORLD, "m.obj", "--keep-size", "--radius", "5"},
       "makeworld: --keep-size and --radius exclude each other; give one"},
      {{MAKEWORLD, "m.obj", "--preview-ups", "ups.jpg"},
       "makeworld: --preview-ups: \"ups.jpg\" names a .jpg file, but the preview is a PNG: name it ups.png"},
      {{MESH2ZAF, "m.obj", "--color", "256"},
       "mesh2zaf: --color must be a whole number from 0 to 255, not 256"},
      {{MESH2ZAF, "m.obj", "--size", "-1"}, "mesh2zaf: --size must be a number above 0, not -1"},
      {{MESH2ZAF, "m.obj", "--shade-ramp", "1"}, "mesh2zaf: --shade-ramp needs two numbers, FIRST COUNT"},
      {{MESH2ZAF, "m.obj", "--color", "3", "--texture", "t"},
       "mesh2zaf: --texture and --color exclude each other; give one"},
      {{IMG2BITMAP, "p.png", "--preview", "x.jpg"},
       "img2bitmap: --preview: \"x.jpg\" names a .jpg file, but the preview is a PNG: name it x.png"},
      {{IMG2BITMAP, "p.png", "--free", "16..20"},
       "img2bitmap: --fixed-palette and --free go together; give both"},
      {{MAKE_BENCH_WORLD, "w", "--spin-frames", "0"},
       "make_bench_world: --spin-frames must be a whole number from 1 to 2000, not 0"},
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.message);
    RunResult r = RunProcess(v.argv);
    EXPECT_EQ(r.status, 2);
    const std::string name = v.message.substr(0, v.message.find(':'));
    EXPECT_EQ(r.err, v.message + " (" + name + " --help lists the options)\n");
  }
  RunResult ramp = RunProcess({MESH2ZAF, "m.obj", "--shade-ramp", "250", "10"});
  EXPECT_EQ(ramp.status, 2);
  EXPECT_EQ(ramp.err.rfind("mesh2zaf: --shade-ramp", 0), 0u) << ramp.err;
}
