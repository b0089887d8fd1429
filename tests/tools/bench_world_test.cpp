// The benchmark worlds: lattice geometry and framing, the sphere and the
// figure, the spin script, and the sizes the generator refuses.
#include <gtest/gtest.h>

#include "tests/tools/tool_test_support.h"

using namespace tooltest;

namespace {

struct Generated {
  WorldFile world;
  std::vector<Object> objects;
  size_t triangles = 0;
};

// Runs the generator into dir and reads back what it wrote.
Generated Generate(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> command = {MAKE_BENCH_WORLD, dir.path.string()};
  command.insert(command.end(), args.begin(), args.end());
  RunResult r = RunProcess(command);
  EXPECT_EQ(r.status, 0) << r.err;
  Generated g;
  std::optional<WorldFile> world = ReadWorld(dir / "world.wdb");
  EXPECT_TRUE(world) << "world.wdb does not follow the world file's patterns";
  if (!world) return g;
  g.world = *world;
  for (const WorldLine& line : world->objects) {
    std::string why;
    std::optional<Object> o = ReadObject(dir / line.name, &why);
    EXPECT_TRUE(o) << why;
    g.objects.push_back(o.value_or(Object{}));
    g.triangles += g.objects.back().triangles.size();
  }
  EXPECT_EQ(r.out, "triangles=" + std::to_string(g.triangles) + "\n");
  return g;
}

// All objects as one mesh, vertices at the same words made one, so that
// parts split over objects or faces with their own corners close up.
Object MergeByPosition(const std::vector<Object>& objects) {
  Object merged;
  std::map<Words, int> index;
  for (const Object& o : objects) {
    for (const Triangle& t : o.triangles) {
      Triangle m = t;
      for (int32_t& c : m.corners) {
        auto [at, fresh] = index.try_emplace(o.vertices[static_cast<size_t>(c)], merged.vertices.size());
        if (fresh) merged.vertices.push_back(at->first);
        c = at->second;
      }
      merged.triangles.push_back(m);
    }
  }
  return merged;
}

// Every object at the origin with no turn: the fixed tree then turns the
// whole world with object 0.
void ExpectFourteenObjectsAtTheOrigin(const WorldFile& world) {
  ASSERT_EQ(world.count, 14);
  for (const WorldLine& line : world.objects) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(line.position[k], 0.0f) << line.name;
      EXPECT_EQ(line.angles[k], 0.0f) << line.name;
    }
  }
}

}  // namespace

TEST(BenchWorld, LatticesHaveTheirCubesDealtWholeAndTheCameraAtTheirScale) {
  struct Case {
    int nx, ny, nz;
    double cameraZ;  // 1.9174 x the distance from the centre to a far corner, on -z
  };
  // The 6 x 6 x 5 lattice is seen from about 845 units.
  const Case cases[] = {{1, 1, 1, -1.9174 * std::sqrt(3.0 * 20 * 20)},
                        {3, 2, 2, -1.9174 * std::sqrt(120.0 * 120 + 70 * 70 + 70 * 70)},
                        {6, 6, 5, -844.962}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz));
    ScratchDir dir;
    Generated g =
        Generate(dir, {"--lattice", std::to_string(c.nx), std::to_string(c.ny), std::to_string(c.nz)});
    ExpectFourteenObjectsAtTheOrigin(g.world);
    const size_t cubes = static_cast<size_t>(c.nx) * c.ny * c.nz;
    EXPECT_EQ(g.triangles, 12 * cubes);
    for (const Object& o : g.objects) {
      EXPECT_EQ(o.triangles.size() % 12, 0u) << "a cube split between objects";
      EXPECT_LE(o.triangles.size(), 12 * (cubes / 14 + 1));
      EXPECT_GE(o.triangles.size(), 12 * (cubes / 14));
      EXPECT_EQ(o.vertices.size(), 2 * o.triangles.size()) << "four corners a face";
    }
    EXPECT_NEAR(g.world.camera[0], 0, 1e-4);
    EXPECT_NEAR(g.world.camera[1], 0, 1e-4);
    EXPECT_NEAR(g.world.camera[2], c.cameraZ, 1e-3);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(g.world.camera[k], 0.0f) << "focus at the lattice centre";

    // Each cube closes up into a part of volume 40^3, shown from outside,
    // with centres 100 apart on a grid round the origin.
    std::string why;
    Object merged = MergeByPosition(g.objects);
    std::vector<double> volumes = ClosedPartVolumes(merged, &why);
    EXPECT_EQ(why, "");
    ASSERT_EQ(volumes.size(), cubes);
    for (double v : volumes) EXPECT_NEAR(v, 64000.0, 1e-6);
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (const Words& w : merged.vertices) {
      std::array<double, 3> p = LoadedPosition(w);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    }
    const int n[3] = {c.nx, c.ny, c.nz};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(hi[k], (n[k] - 1) * 50.0 + 20) << "axis " << k;
      EXPECT_EQ(lo[k], -hi[k]) << "axis " << k;
    }
  }
}

TEST(BenchWorld, SphereAndFigureAreClosedAndOnScreen) {
  struct Case {
    const char* option;
    size_t triangles;
    bool split;  // one closed part dealt over the objects, or a closed part an object
  };
  for (const Case& c : {Case{"--sphere", 1920, true}, Case{"--figure", 1960, false}}) {
    SCOPED_TRACE(c.option);
    ScratchDir dir;
    Generated g = Generate(dir, {c.option});
    ExpectFourteenObjectsAtTheOrigin(g.world);
    EXPECT_EQ(g.triangles, c.triangles);
    for (const Object& o : g.objects) EXPECT_GT(o.triangles.size(), 0u);
    std::vector<Object> parts = g.objects;
    if (c.split) parts = {MergeByPosition(g.objects)};
    for (const Object& part : parts) {
      std::string why;
      std::vector<double> volumes = ClosedPartVolumes(part, &why);
      EXPECT_EQ(why, "");
      ASSERT_EQ(volumes.size(), 1u);
      EXPECT_GT(volumes[0], 0);
    }

    // Seen whole at the start, clear of the status lines, centred on the
    // point object 0 turns about.
    std::array<double, 3> cam{g.world.camera[0], g.world.camera[1], g.world.camera[2]};
    std::array<double, 3> focus{g.world.camera[3], g.world.camera[4], g.world.camera[5]};
    EXPECT_EQ(focus, (std::array<double, 3>{0, 0, 0}));
    double top = 1e9, bottom = -1e9;
    for (const Object& o : g.objects) {
      for (const Words& w : o.vertices) {
        ScreenPoint s = ProjectPoint(LoadedPosition(w), cam, focus);
        EXPECT_GT(s.depth, 256);
        EXPECT_GE(s.sx, 0);
        EXPECT_LT(s.sx, 320);
        top = std::min(top, s.sy);
        bottom = std::max(bottom, s.sy);
      }
    }
    EXPECT_GE(top, 8);
    EXPECT_LT(bottom, 182);
    EXPECT_GT(bottom - top, 120) << "large enough to fill a good share of the screen";
  }
}

TEST(BenchWorld, SpinScriptSweepsTheSamePosesInAnyNumberOfLines) {
  struct Case {
    int frames;
    std::string head;  // its first lines
    long yaw, pitch;   // half the summed counts: the last pose's angle steps
  };
  const Case cases[] = {
      {2000, "-1 0 0 0\n-1 2 2 0\n-1 4 2 0\n-1 2 2 0\n-1 4 0 0\n", 2843, 1706},  // pose 1999
      {100, "-1 0 0 0\n-1 56 34 0\n-1 58 34 0\n", 2816, 1690},                   // pose 1980
      {1, "-1 0 0 0\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    ScratchDir dir;
    RunResult r = RunProcess(
        {MAKE_BENCH_WORLD, dir.path.string(), "--sphere", "--spin-frames", std::to_string(c.frames)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string script = ReadText(dir / "spin.txt");
    EXPECT_EQ(script.substr(0, c.head.size()), c.head);
    std::istringstream in(script);
    long key, dx, dy, buttons, lines = 0, yaw = 0, pitch = 0;
    while (in >> key >> dx >> dy >> buttons) {
      EXPECT_EQ(key, -1);
      EXPECT_EQ(buttons, 0);
      EXPECT_EQ(dx % 2, 0);
      EXPECT_EQ(dy % 2, 0);
      yaw += dx / 2;
      pitch += dy / 2;
      ++lines;
    }
    EXPECT_EQ(lines, c.frames);
    EXPECT_EQ(yaw, c.yaw);
    EXPECT_EQ(pitch, c.pitch);
  }
}

TEST(BenchWorld, RefusesWhatTheViewerCannotShowAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;  // 0: any failure (the option parser's own status for a usage error)
    std::string message;
  };
  const Case cases[] = {
      {{"--lattice", "200", "200", "200"}, 1, "too large"},
      {{"--lattice", "4", "0", "4"}, 2, "--lattice must be a whole number from 1 to 1000, not 0"},
      {{}, 2, "choose"},
      {{"--sphere", "--figure"}, 2, "exclude each other"},
      {{"--sphere", "--spin-frames", "0"}, 2, "spin-frames"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::vector<std::string> command = {MAKE_BENCH_WORLD, dir / "out"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    RunResult r = RunProcess(command);
    SCOPED_TRACE(r.err);
    if (c.exitCode != 0) {
      EXPECT_EQ(r.status, c.exitCode);
    }
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}
