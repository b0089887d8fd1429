// mesh2zaf: round trips of small models written here, the options, models
// from the assimp test set, and refusals.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "tests/tools/tool_test_support.h"

using namespace tooltest;

namespace {

using Vec = std::array<double, 3>;

// An axis-aligned box with a different extent on every axis, in the model's
// own right-handed, y-up axes, and its twelve triangles wound
// counter-clockwise seen from outside.
const std::array<Vec, 8> BOX = {{{-1.5, -0.75, 0.5},
                                 {2.5, -0.75, 0.5},
                                 {2.5, 3.25, 0.5},
                                 {-1.5, 3.25, 0.5},
                                 {-1.5, -0.75, 1.25},
                                 {2.5, -0.75, 1.25},
                                 {2.5, 3.25, 1.25},
                                 {-1.5, 3.25, 1.25}}};
const std::array<std::array<int, 3>, 12> BOX_TRIANGLES = {{{4, 5, 6},
                                                           {4, 6, 7},  // +z
                                                           {1, 0, 3},
                                                           {1, 3, 2},  // -z
                                                           {5, 1, 2},
                                                           {5, 2, 6},  // +x
                                                           {0, 4, 7},
                                                           {0, 7, 3},  // -x
                                                           {7, 6, 2},
                                                           {7, 2, 3},  // +y
                                                           {0, 1, 5},
                                                           {0, 5, 4}}};  // -y

std::string BoxObj() {
  std::string s = "# box\n";
  for (const Vec& v : BOX)
    s += "v " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
  for (const auto& t : BOX_TRIANGLES)
    s += "f " + std::to_string(t[0] + 1) + " " + std::to_string(t[1] + 1) + " " + std::to_string(t[2] + 1) +
         "\n";
  return s;
}

std::string BoxStl() {
  std::string s = "solid box\n";
  for (const auto& t : BOX_TRIANGLES) {
    s += " facet normal 0 0 0\n  outer loop\n";
    for (int i : t)
      s += "   vertex " + std::to_string(BOX[i][0]) + " " + std::to_string(BOX[i][1]) + " " +
           std::to_string(BOX[i][2]) + "\n";
    s += "  endloop\n endfacet\n";
  }
  return s + "endsolid box\n";
}

// The words a model point is stored as: (w0, w1, w2) = (-x, z, y) in 16.16,
// which the viewer loads back as world (x, y, -z).
Words Expected(const Vec& p) {
  return {static_cast<int32_t>(-p[0] * 65536), static_cast<int32_t>(p[2] * 65536),
          static_cast<int32_t>(p[1] * 65536)};
}

Object Import(const std::vector<std::string>& args, const std::string& out) {
  std::vector<std::string> argv = {MESH2ZAF};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-o", out});
  RunResult r = RunProcess(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string why;
  std::optional<Object> o = ReadObject(out, &why);
  EXPECT_TRUE(o) << why;
  return o.value_or(Object{});
}

Vec Centre(const Object& o) {
  Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (const Words& w : o.vertices)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], w[k] / 65536.0);
      hi[k] = std::max(hi[k], w[k] / 65536.0);
    }
  return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
}

}  // namespace

TEST(Mesh2Zaf, RoundTripKeepsWordsAxesWindingAndCounts) {
  for (const auto& [name, text] :
       std::map<std::string, std::string>{{"box.obj", BoxObj()}, {"box.stl", BoxStl()}}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    WriteFile(dir / name, text);
    Object o = Import({dir / name}, dir / "box.zaf");
    ASSERT_EQ(o.vertices.size(), 8u);  // STL repeats corners per facet: welded
    ASSERT_EQ(o.triangles.size(), 12u);
    std::set<Words> expectedWords, words(o.vertices.begin(), o.vertices.end());
    for (const Vec& v : BOX) expectedWords.insert(Expected(v));
    EXPECT_EQ(words, expectedWords);
    // Each triangle keeps its corners in the source order (up to where the
    // cycle starts), so the winding survives.
    for (size_t i = 0; i < 12; ++i) {
      std::array<Words, 3> got, want;
      for (int c = 0; c < 3; ++c) {
        got[c] = o.vertices[static_cast<size_t>(o.triangles[i].corners[c])];
        want[c] = Expected(BOX[static_cast<size_t>(BOX_TRIANGLES[i][c])]);
      }
      bool same = false;
      for (int s = 0; s < 3; ++s)
        same |= got[0] == want[s] && got[1] == want[(s + 1) % 3] && got[2] == want[(s + 2) % 3];
      EXPECT_TRUE(same) << "triangle " << i;
    }
    // The model's up (+y) is the viewer's up, its +x the viewer's +x, its
    // front (+z) faces a camera on the world's -z side.
    auto top = LoadedPosition(Expected(BOX[6]));
    EXPECT_DOUBLE_EQ(top[0], 2.5);
    EXPECT_DOUBLE_EQ(top[1], 3.25);
    EXPECT_DOUBLE_EQ(top[2], -1.25);
    // Counter-clockwise from outside in the model is counter-clockwise from
    // outside in file words: the outside is what gets drawn.
    EXPECT_EQ(OutwardInward(o, Centre(o)), std::make_pair(12, 0));
    Object flipped = Import({dir / name, "--flip"}, dir / "flipped.zaf");
    EXPECT_EQ(OutwardInward(flipped, Centre(flipped)), std::make_pair(0, 12));
  }
}

TEST(Mesh2Zaf, PlacementAndColourOptions) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const Object&)> check;
  };
  auto extent = [](const Object& o, int axis, double* lo, double* hi) {
    *lo = 1e30;
    *hi = -1e30;
    for (const Words& w : o.vertices) {
      double v = LoadedPosition(w)[static_cast<size_t>(axis)];
      *lo = std::min(*lo, v);
      *hi = std::max(*hi, v);
    }
  };
  std::vector<Case> cases = {
      {{"--center"},
       [&](const Object& o) {
         for (int k = 0; k < 3; ++k) {
           double lo, hi;
           extent(o, k, &lo, &hi);
           EXPECT_NEAR(lo, -hi, 1e-4) << "axis " << k;
         }
       }},
      {{"--center", "--radius", "10"},
       [](const Object& o) {
         double farthest = 0;
         for (const Words& w : o.vertices) {
           auto p = LoadedPosition(w);
           farthest = std::max(farthest, std::hypot(p[0], p[1], p[2]));
         }
         EXPECT_NEAR(farthest, 10.0, 1e-4);
       }},
      {{"--size", "8"},
       [&](const Object& o) {  // longest side 4 becomes 8: the box doubles
         double lo, hi;
         extent(o, 1, &lo, &hi);
         EXPECT_NEAR(lo, -1.5, 1e-4);
         EXPECT_NEAR(hi, 6.5, 1e-4);
       }},
      {{"--color", "77"},
       [](const Object& o) {
         for (const Triangle& t : o.triangles) EXPECT_EQ(t.color, 77);
       }},
      {{"--up", "z"},
       [&](const Object& o) {  // the model's z (0.5..1.25) is now up
         double lo, hi;
         extent(o, 1, &lo, &hi);
         EXPECT_NEAR(lo, 0.5, 1e-4);
         EXPECT_NEAR(hi, 1.25, 1e-4);
         EXPECT_EQ(OutwardInward(o, Centre(o)), std::make_pair(12, 0));
       }},
  };
  ScratchDir dir;
  WriteFile(dir / "box.obj", BoxObj());
  for (const Case& c : cases) {
    std::vector<std::string> args = {dir / "box.obj"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    c.check(Import(args, dir / "out.zaf"));
  }
}

TEST(Mesh2Zaf, ShadesEachFaceByTheLightInTheRampOfItsHue) {
  // The light comes from (-1, 2, 2) / 3 in the model's axes: from above, in
  // front (+z) and a little to the left (-x). The faces turned away get
  // none. Each face's two triangles share their shade.
  auto step = [](int count, double lambert) { return static_cast<int>(std::lround(lambert * (count - 1))); };
  const std::vector<double> faceLight = {2.0 / 3, 0, 0, 1.0 / 3, 2.0 / 3, 0};  // +z -z +x -x +y -y
  struct Case {
    std::string name;
    std::string obj;  // the model, written as box.obj
    std::string mtl;  // box.mtl beside it, when not empty
    std::vector<std::string> options;
    int first, count;  // the ramp the shades must come from
  };
  std::string plain = BoxObj(), withMaterial = "mtllib box.mtl\nusemtl paint\n" + BoxObj();
  std::string vertexColoured;  // OBJ vertex colours: "v x y z r g b"
  for (const Vec& v : BOX)
    vertexColoured += "v " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) +
                      " 0.1 0.7 0.15\n";
  vertexColoured += plain.substr(plain.find("f "));
  const std::vector<Case> cases = {
      {"no colour: grey", plain, "", {}, 16, 30},
      {"red material", withMaterial, "newmtl paint\nKd 0.9 0.1 0.05\n", {}, 46, 30},
      {"blue material", withMaterial, "newmtl paint\nKd 0.1 0.2 0.8\n", {}, 196, 30},
      {"white material: grey", withMaterial, "newmtl paint\nKd 1 1 1\n", {}, 16, 30},
      {"green vertex colours", vertexColoured, "", {}, 136, 30},
      {"ramp given", withMaterial, "newmtl paint\nKd 0.9 0.1 0.05\n", {"--shade-ramp", "100", "11"}, 100, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "box.obj", c.obj);
    if (!c.mtl.empty()) WriteFile(dir / "box.mtl", c.mtl);
    std::vector<std::string> args = {dir / "box.obj"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Object o = Import(args, dir / "box.zaf");
    ASSERT_EQ(o.triangles.size(), 12u);
    // Triangles keep their order; face f holds triangles 2f and 2f + 1.
    for (size_t t = 0; t < 12; ++t)
      EXPECT_EQ(o.triangles[t].color, c.first + step(c.count, faceLight[t / 2])) << "triangle " << t;
  }
}

TEST(Mesh2Zaf, WindsClosedPartsOutwardAndSaysHowMany) {
  // Three parts: the box as it is, the box moved and turned inside out, and
  // an open triangle (never turned, whichever way it faces).
  std::string obj = "o good\n" + BoxObj() + "o bad\n";
  for (const Vec& v : BOX)
    obj += "v " + std::to_string(v[0] + 10) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
  for (const auto& t : BOX_TRIANGLES)
    obj += "f " + std::to_string(t[0] + 9) + " " + std::to_string(t[2] + 9) + " " + std::to_string(t[1] + 9) +
           "\n";
  obj += "o open\nv 0 10 0\nv 0 11 0\nv 1 10 0\nf 17 18 19\n";
  ScratchDir dir;
  WriteFile(dir / "three.obj", obj);
  struct Case {
    std::vector<std::string> options;
    std::pair<int, int> good, bad;  // outward and inward triangles of each box
    int openNormalW1Sign;           // the open triangle's facing along file w1
  };
  // The open triangle (0,10,0), (0,11,0), (1,10,0) faces the model's -z: file w1 < 0.
  for (const Case& c : std::vector<Case>{{{}, {12, 0}, {12, 0}, -1}, {{"--flip"}, {0, 12}, {0, 12}, 1}}) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    std::vector<std::string> argv = {MESH2ZAF, dir / "three.obj", "--split", "-o", dir / "part.zaf"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    RunResult r = RunProcess(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mesh2zaf: closed parts: 2, turned outward: 1\n"), std::string::npos) << r.out;
    std::string why;
    auto good = ReadObject(dir / "part_0.zaf", &why), bad = ReadObject(dir / "part_1.zaf", &why),
         open = ReadObject(dir / "part_2.zaf", &why);
    ASSERT_TRUE(good && bad && open) << why;
    EXPECT_EQ(OutwardInward(*good, Centre(*good)), c.good);
    EXPECT_EQ(OutwardInward(*bad, Centre(*bad)), c.bad);
    ASSERT_EQ(open->triangles.size(), 1u);
    EXPECT_EQ(FileNormal(*open, open->triangles[0])[1] > 0 ? 1 : -1, c.openNormalW1Sign);
  }
}

TEST(Mesh2Zaf, UsesTheUpAxisTheFileDeclaresAndSaysWhy) {
  // The box's height along each model axis: x 4, y 4, z 0.75; what stands
  // up in the world shows which axis was taken as up.
  const std::string models = "/usr/share/assimp/models";
  struct Case {
    std::string file;  // written here, or below the assimp test set when it starts with '@'
    std::vector<std::string> options;
    std::string report;
    double height;  // world y extent; 0: not checked
  };
  std::vector<Case> cases = {
      {"box.obj", {}, "up axis +y: the file declares no up axis", 4},
      {"box.obj", {"--up", "z"}, "up axis +z: given with --up", 0.75},
      {"@glTF2/BoxTextured-glTF/BoxTextured.gltf", {}, "up axis +y: glTF files are y-up", 0},
      {"@FBX/cubes_with_names.fbx", {}, "up axis +y: the FBX file declares UpAxis 1, UpAxisSign 1", 0},
      {"zup.fbx", {}, "up axis +z: the FBX file declares UpAxis 2, UpAxisSign 1", 0},
      {"@Collada/cube_tristrips.dae", {}, "up axis +y: assimp turns Collada files to y-up", 0},
      {"@BLEND/HUMAN.blend", {}, "up axis +z: Blender files are z-up", 0},
      {"@SMD/holy_grailref.smd", {}, "up axis +z: SMD files are z-up", 0},
  };
  ScratchDir dir;
  WriteFile(dir / "box.obj", BoxObj());
  // The same FBX scene declaring z as its up: its y-up height becomes depth.
  std::string fbx = ReadText(models + "/FBX/cubes_with_names.fbx");
  const std::string upLine = "\"UpAxis\", \"int\", \"Integer\", \"\",1";
  size_t at = fbx.find(upLine);
  if (at != std::string::npos) fbx.replace(at + upLine.size() - 1, 1, "2");
  WriteFile(dir / "zup.fbx", fbx);
  std::map<std::string, double> heights;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.options.empty() ? "" : " " + c.options[1]));
    std::string input = c.file[0] == '@' ? models + "/" + c.file.substr(1) : dir / c.file;
    if (!std::filesystem::exists(input) ||
        (c.file.find("fbx") != std::string::npos && at == std::string::npos)) {
      std::printf("skipped: %s is missing (install assimp-testmodels)\n", input.c_str());
      continue;
    }
    std::vector<std::string> argv = {MESH2ZAF, input, "-o", dir / "out.zaf"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    RunResult r = RunProcess(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mesh2zaf: " + c.report), std::string::npos) << r.out;
    std::string why;
    auto o = ReadObject(dir / "out.zaf", &why);
    ASSERT_TRUE(o) << why;
    double lo = 1e30, hi = -1e30;
    for (const Words& w : o->vertices) {
      lo = std::min(lo, LoadedPosition(w)[1]);
      hi = std::max(hi, LoadedPosition(w)[1]);
    }
    heights[c.file] = hi - lo;
    if (c.height > 0) {
      EXPECT_NEAR(hi - lo, c.height, 1e-4);
    }
  }
  if (heights.count("zup.fbx") && heights.count("@FBX/cubes_with_names.fbx")) {
    EXPECT_GT(std::fabs(heights["zup.fbx"] - heights["@FBX/cubes_with_names.fbx"]), 1e-3)
        << "declaring z up must turn the scene";
  }
}

TEST(Mesh2Zaf, MergesMeshesByDefaultAndSplitsOnRequest) {
  ScratchDir dir;
  // A triangle and a quad (triangulated on import), as two objects.
  WriteFile(dir / "two.obj",
            "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
            "o second\nv 0 0 2\nv 1 0 2\nv 1 1 2\nv 0 1 2\nf 4 5 6 7\n");
  Object merged = Import({dir / "two.obj"}, dir / "two.zaf");
  EXPECT_EQ(merged.vertices.size(), 7u);
  EXPECT_EQ(merged.triangles.size(), 3u);
  RunResult r = RunProcess({MESH2ZAF, dir / "two.obj", "--split", "-o", dir / "part.zaf"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string why;
  auto first = ReadObject(dir / "part_0.zaf", &why);
  auto second = ReadObject(dir / "part_1.zaf", &why);
  ASSERT_TRUE(first && second) << why;
  EXPECT_EQ(first->triangles.size(), 1u);
  EXPECT_EQ(second->vertices.size(), 4u);
  ASSERT_EQ(second->triangles.size(), 2u);
  // Both halves of the quad face the same way as the quad (+z, file w1).
  for (const Triangle& t : second->triangles) EXPECT_GT(FileNormal(*second, t)[1], 0);
  EXPECT_NE(r.out.find("part_1.zaf: 4 vertices, 2 triangles"), std::string::npos) << r.out;
}

TEST(Mesh2Zaf, MirroringNodeTransformKeepsTheFrontFacingOut) {
  // One triangle facing +z, placed twice: as it is and mirrored in x by its
  // node. Both copies must still face +z (file w1) after import.
  ScratchDir dir;
  const char* gltf = R"({
    "asset": {"version": "2.0"},
    "scene": 0,
    "scenes": [{"nodes": [0, 1]}],
    "nodes": [{"mesh": 0}, {"mesh": 0, "scale": [-1, 1, 1], "translation": [0, 0, 3]}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                   "min": [0, 0, 0], "max": [1, 1, 0]}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "buffers": [{"byteLength": 36,
                 "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]
  })";
  WriteFile(dir / "mirror.gltf", gltf);
  Object o = Import({dir / "mirror.gltf"}, dir / "mirror.zaf");
  ASSERT_EQ(o.triangles.size(), 2u);
  for (const Triangle& t : o.triangles) EXPECT_GT(FileNormal(o, t)[1], 0);
}

TEST(Mesh2Zaf, ReadsRealModels) {
  const std::string assimp = "/usr/share/assimp/models/", glmark2 = "/usr/share/glmark2/models/";
  enum Shape { Open, ClosedBox, Closed };  // a box: every triangle faces away from the centre
  struct Case {
    std::string path;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {assimp + "OBJ/box.obj", ClosedBox},
      {assimp + "PLY/cube.ply", ClosedBox},
      {assimp + "glTF2/BoxTextured-glTF/BoxTextured.gltf", ClosedBox},
      {assimp + "STL/Spider_binary.stl", Open},
      {assimp + "3DS/test1.3ds", Open},
      {assimp + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", Open},
      {glmark2 + "bunny.obj", Closed},
      {glmark2 + "horse.3ds", Open},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!std::filesystem::exists(c.path)) {
      std::printf("skipped: %s is missing (install assimp-testmodels and glmark2-data)\n", c.path.c_str());
      continue;
    }
    RunResult r = RunProcess({MESH2ZAF, c.path, "--center", "--radius", "200", "-o", dir / "model.zaf"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string why;
    std::optional<Object> o = ReadObject(dir / "model.zaf", &why);
    ASSERT_TRUE(o) << why;
    EXPECT_GT(o->triangles.size(), 0u);
    if (c.shape == ClosedBox) {
      EXPECT_EQ(OutwardInward(*o, {0, 0, 0}), std::make_pair(int(o->triangles.size()), 0));
    }
    if (c.shape != Open) {
      EXPECT_NE(r.out.find("mesh2zaf: closed parts: 1, turned outward: 0\n"), std::string::npos) << r.out;
      double volume = 0;  // a · (b × c) over the triangles, in file words: positive when wound outward
      for (const Triangle& t : o->triangles) {
        std::array<Vec, 3> p;
        for (int k = 0; k < 3; ++k)
          for (int a = 0; a < 3; ++a) p[k][a] = o->vertices[static_cast<size_t>(t.corners[k])][a] / 65536.0;
        volume += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) +
                  p[0][1] * (p[1][2] * p[2][0] - p[1][0] * p[2][2]) +
                  p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
      }
      EXPECT_GT(volume, 0);
    }
  }
}

TEST(Mesh2Zaf, RefusesBadInputAndWritesNothing) {
  const std::string NO_TRIANGLES = "has no triangles (a point cloud or an empty scene)";
  struct Case {
    std::string file;
    std::string content;  // empty: the file is not created
    std::vector<std::string> options;
    std::string reason;
  };
  std::string hugeBox;
  for (const Vec& v : BOX)
    hugeBox += "v " + std::to_string(v[0] * 3000) + " " + std::to_string(v[1]) + " 0\n";
  hugeBox += "f 1 2 3\n";
  const std::vector<Case> cases = {
      {"missing.obj", "", {}, "cannot open"},
      {"noise.stl", std::string("\x01\x02\x03\x04 not a model"), {}, "not a readable .stl model ("},
      {"notes.txt", "just some text\n", {}, "unsupported file type .txt"},
      {"points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\nl 1 2\n", {}, NO_TRIANGLES},
      {"empty.obj", "# nothing here\n", {}, NO_TRIANGLES},
      {"empty.stl", "solid nothing\nendsolid nothing\n", {}, NO_TRIANGLES},
      {"points.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "end_header\n0 0 0\n1 0 0\n0 1 0\n",
       {},
       NO_TRIANGLES},
      {"huge.obj", hugeBox, {}, "too large"},
      {"box.obj", BoxObj(), {"--radius", "7000"}, "too large"},
      {"short.stl",
       std::string(80, 'x') + std::string("\xe8\x03\x00\x00", 4),
       {},
       "not a readable .stl model ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    std::string input = dir / c.file;
    if (!c.content.empty()) WriteFile(input, c.content);
    std::vector<std::string> before = ListDir(dir.path);
    std::vector<std::string> argv = {MESH2ZAF, input, "-o", dir / "out.zaf"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    RunResult r = RunProcess(argv);
    EXPECT_GT(r.status, 0);  // a refusal, not a crash
    EXPECT_EQ(r.err.rfind("mesh2zaf: " + input + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(ListDir(dir.path), before);
  }
}
