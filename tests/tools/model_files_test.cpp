// The files a model names: read only inside the model's folder unless
// --allow-outside, never from /proc; pictures found by their names beside
// the model; files that cannot be opened said in the report. And models the
// import cannot take whole: nested too deeply, or under process and memory
// limits: one line and status 1, nothing left behind.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/tools/tool_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

const char* const TRIANGLE_OBJ =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nusemtl m\nf 1/1 2/2 3/3\n";

void SavePicture(const std::string& path) {
  std::vector<uint8_t> rgb(16 * 16 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 3 == 0 ? 220 : 40);
  ASSERT_NE(stbi_write_png(path.c_str(), 16, 16, 3, rgb.data(), 0), 0);
}

// A glTF triangle whose buffer is the file uri names.
std::string GltfWithBuffer(const std::string& uri) {
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
         R"("min":[0,0,0],"max":[1,1,0]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
         R"("buffers":[{"byteLength":36,"uri":")" +
         uri + R"("}]})";
}

// A glTF triangle under a chain of depth nodes, each the only child of the last.
std::string DeepGltf(int depth) {
  std::string nodes;
  for (int i = 0; i + 1 < depth; ++i) nodes += "{\"children\":[" + std::to_string(i + 1) + "]},";
  nodes += "{\"mesh\":0}";
  std::string text = GltfWithBuffer("data:application/octet-stream;base64,");
  // Three corners (0 0 0), (1 0 0), (0 1 0) as little-endian floats.
  text.insert(text.find("\"}]}"), "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA");
  text.replace(text.find("[{\"mesh\":0}]"), 12, "[" + nodes + "]");
  return text;
}

void WriteTriangle(const std::string& folder, const std::string& picture) {
  WriteFile(folder + "/m.obj", std::string("mtllib m.mtl\n") + TRIANGLE_OBJ);
  WriteFile(folder + "/m.mtl", "newmtl m\nKd 1 1 1\nmap_Kd " + picture + "\n");
}

// A model folder beside a private one, as a downloaded model would sit.
struct ModelFiles : ::testing::Test {
  ScratchDir dir;
  std::string model = dir / "model", secret = dir / "private";
  void SetUp() override {
    fs::create_directory(model);
    fs::create_directory(secret);
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    WriteFile(secret + "/secret.bin", corners, sizeof corners);
    SavePicture(secret + "/x.png");
  }
  RunResult Make(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {MAKEWORLD, model + "/" + file, "-o", dir / "world", "--force"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProcess(argv);
  }
};

}  // namespace

// A reference that leaves the model's folder, by "..", an absolute path or
// a link, is not read; the report names it, says why and names the option
// that reads it, which then does. /proc is never read.
TEST_F(ModelFiles, ReferencesOutsideTheFolderAreReadOnlyWhenAllowed) {
  const std::string outside = "lies outside the model's folder; --allow-outside reads it";
  fs::create_directory(model + "/links");
  fs::create_symlink(secret + "/x.png", model + "/links/x.png");
  struct Case {
    const char* what;
    std::string picture;  // what the MTL names
    std::string refusal;  // the end of the report's line
    bool allowed;         // --allow-outside reads it
  };
  const std::vector<Case> cases = {
      {"up and out", "../private/x.png", outside, true},
      {"an absolute path", secret + "/x.png", outside, true},
      {"a link inside that leads out", "links/x.png", outside, true},
      {"/proc", "/proc/self/environ", "lies in /proc, which is never read", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTriangle(model, c.picture);
    RunResult r = Make("m.obj");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(": " + c.refusal + "); its triangles are shaded as untextured\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("shaded alike in the textured and flat modes"), std::string::npos) << r.out;
    r = Make("m.obj", {"--allow-outside"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("the model's picture in the texture") != std::string::npos, c.allowed) << r.out;
  }

  // A glTF buffer outside: the model cannot be read without it.
  fs::remove_all(dir / "world");
  WriteFile(model + "/m.gltf", GltfWithBuffer("../private/secret.bin"));
  RunResult r = Make("m.gltf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "makeworld: " + model + "/m.gltf: cannot read a file it names: " + model +
                       "/../private/secret.bin: " + outside + "\n");
  EXPECT_FALSE(fs::exists(dir / "world"));
  r = Make("m.gltf", {"--allow-outside"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunProcess({MESH2ZAF, model + "/m.gltf", "-o", dir / "m.zaf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(outside), std::string::npos) << r.err;
  EXPECT_EQ(RunProcess({MESH2ZAF, model + "/m.gltf", "-o", dir / "m.zaf", "--allow-outside"}).status, 0);
}

// A picture not found as named is looked for by its name beside the model,
// in any case and either slash; an MD2 model takes the skin named after it.
// The report says which file was read and why.
TEST_F(ModelFiles, PicturesAreFoundByTheirNamesBesideTheModel) {
  fs::create_directory(model + "/maps");
  SavePicture(model + "/maps/wood.png");
  SavePicture(model + "/grain.png");
  struct Case {
    const char* named;
    std::string readFrom;  // empty: as named
  };
  const std::vector<Case> cases = {
      {"maps/wood.png", ""},
      {"Maps\\WOOD.PNG", model + "/maps/wood.png, its name in another case"},
      {"D:\\art\\textures\\grain.png", model + "/grain.png, its name, in the model's folder"},
      {"old/GRAIN.png", model + "/grain.png, its name, in the model's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    WriteTriangle(model, c.named);
    RunResult r = Make("m.obj");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = std::string("makeworld: picture ") + c.named +
                             (c.readFrom.empty() ? "" : " (read from " + c.readFrom + ")") +
                             ": 16x16, scaled";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("the model's picture in the texture"), std::string::npos) << r.out;
  }

  const std::string md2 = "/usr/share/assimp/models/MD2/faerie.md2";
  if (!fs::exists(md2)) GTEST_SKIP() << md2 << " is not installed (assimp-testmodels)";
  fs::copy_file(md2, model + "/elf.md2");
  SavePicture(model + "/Elf2.png");
  RunResult r = Make("elf.md2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(read from " + model + "/Elf2.png, the skin named after the model): 16x16"),
            std::string::npos)
      << r.err;
}

// An MTL that is there but cannot be opened (a FIFO, a dangling link, no
// descriptor left) is said in the report; the model is made without it.
TEST_F(ModelFiles, AnMtlThatCannotBeOpenedIsReported) {
  WriteFile(model + "/m.obj", std::string("mtllib m.mtl\n") + TRIANGLE_OBJ);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"a dangling link", [](const std::string& p) { fs::create_symlink("gone.mtl", p); },
       "cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(model + "/m.mtl");
    c.make(model + "/m.mtl");
    RunResult r = Make("m.obj");
    EXPECT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("makeworld: " + model + "/m.mtl: " + c.reason + "; the model is read without it\n"),
              std::string::npos)
        << r.err;
  }

  // No descriptor left for it: under each small limit a run makes the world
  // or ends with one line; at one of them the MTL is said to be unread.
  // (The sanitizers' runtime needs descriptors of its own.)
#ifndef UNDER_ADDRESS_SANITIZER
  fs::remove(model + "/m.mtl");
  WriteTriangle(model, "x.png");
  SavePicture(model + "/x.png");
  bool said = false;
  for (rlim_t files = 4; files <= 16; ++files) {
    SCOPED_TRACE(std::to_string(files) + " descriptors");
    const rlimit limit = {files, files};
    RunResult r = RunProcess({MAKEWORLD, model + "/m.obj", "-o", dir / "world", "--force"}, {}, 60,
                             [&] { setrlimit(RLIMIT_NOFILE, &limit); });
    if (r.err.find("error while loading shared libraries") != std::string::npos) continue;
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    if (r.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    said = said || r.err.find(model +
                              "/m.mtl: cannot open: Too many open files; the model is read without "
                              "it\n") != std::string::npos;
  }
  EXPECT_TRUE(said);
#endif
}

// A tree of nodes far deeper than any real model: imported whole on the
// import's stack; past that stack, one line and status 1, no world and no
// temporary folder left.
TEST_F(ModelFiles, DeeplyNestedModelsImportOrEndInOneLine) {
  WriteFile(model + "/deep.gltf", DeepGltf(20000));
  RunResult r = Make("deep.gltf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 object with 3 vertices and 1 triangles"), std::string::npos) << r.out;

  const std::string tmp = dir / "tmp";
  fs::create_directory(tmp);
  fs::remove_all(dir / "world");
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("TOOLS_IMPORT_STACK_MB", "8", 1);
  for (const char* tool : {MAKEWORLD, MESH2ZAF}) {
    SCOPED_TRACE(tool);
    r = RunProcess({tool, model + "/deep.gltf", "-o", dir / "world"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(fs::path(tool).filename()) + ": " + model +
                         "/deep.gltf: nested too deeply to import\n");
    EXPECT_FALSE(fs::exists(dir / "world"));
    EXPECT_TRUE(ListDir(tmp).empty());
  }
  unsetenv("TOOLS_IMPORT_STACK_MB");
  unsetenv("TMPDIR");
}

// With one process allowed, the tools that need a thread for the import
// end with one line and status 1; img2bitmap needs none and runs.
TEST_F(ModelFiles, OneProcessAllowedEndsInOneLine) {
  SavePicture(model + "/x.png");
  WriteTriangle(model, "x.png");
  fs::permissions(dir.path, fs::perms::all);
  fs::permissions(model, fs::perms::all);
  // Root is not held to the process limit: the runs become nobody.
  const bool root = geteuid() == 0;
  auto limited = [root] {
    const rlimit one = {1, 1};
    setrlimit(RLIMIT_NPROC, &one);
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(123);
  };
  // The leak check at exit needs a process of its own.
  struct NoLeakCheck {
    const char* was = std::getenv("ASAN_OPTIONS");
    std::string before = was ? was : "";
    NoLeakCheck() {
      setenv("ASAN_OPTIONS", (before.empty() ? "detect_leaks=0" : before + ":detect_leaks=0").c_str(), 1);
    }
    ~NoLeakCheck() { was ? setenv("ASAN_OPTIONS", before.c_str(), 1) : unsetenv("ASAN_OPTIONS"); }
  } noLeakCheck;
  const std::string refusal =
      "cannot start a thread for the memory bound: Resource temporarily unavailable (too little memory or a "
      "process limit)\n";
  for (const char* tool : {MAKEWORLD, MESH2ZAF}) {
    SCOPED_TRACE(tool);
    RunResult r = RunProcess({tool, model + "/m.obj", "-o", model + "/out"}, model, 60, limited);
    if (r.status == 122 || r.status == 123) GTEST_SKIP() << "cannot run the tools as another user here";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, std::string(fs::path(tool).filename()) + ": " + refusal);
    EXPECT_FALSE(fs::exists(model + "/out"));
  }
  RunResult r = RunProcess({IMG2BITMAP, model + "/x.png", "-o", model + "/out"}, model, 60, limited);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Under a range of address-space limits each tool either completes or ends
// with one line saying it ran out of memory (or could not start its
// thread), status 1, no output and no temporary left.
TEST_F(ModelFiles, MemoryLimitsEndInOneLine) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit tried here";
#else
  std::vector<uint8_t> rgb(1200 * 900 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 % 251);
  ASSERT_NE(stbi_write_png((model + "/big.png").c_str(), 1200, 900, 3, rgb.data(), 0), 0);
  WriteTriangle(model, "big.png");
  const std::string tmp = dir / "tmp";
  fs::create_directory(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::vector<std::vector<std::string> > runs = {
      {MAKEWORLD, model + "/m.obj", "-o", dir / "out"},
      {IMG2BITMAP, model + "/big.png", "-o", dir / "out"},
  };
  for (const auto& argv : runs) {
    SCOPED_TRACE(argv[0]);
    const std::string tool = fs::path(argv[0]).filename();
    bool completed = false;
    int outOfMemory = 0;
    for (rlim_t limitMb = 16; !completed && limitMb <= 2048; limitMb = limitMb * 5 / 4) {
      SCOPED_TRACE(std::to_string(limitMb) + " MB");
      const rlimit limit = {limitMb << 20, limitMb << 20};
      const RunResult r = RunProcess(argv, {}, 60, [&] { setrlimit(RLIMIT_AS, &limit); });
      ASSERT_FALSE(r.timedOut);
      completed = r.status == 0;
      EXPECT_TRUE(ListDir(tmp).empty());
      if (completed) continue;
      if (r.err.find("error while loading shared libraries") != std::string::npos) continue;
      ASSERT_EQ(r.status, 1) << r.err;
      // One line, after the line of img2bitmap that makeworld runs.
      std::string last = r.err.substr(0, r.err.size() - 1);
      last = last.substr(last.find_last_of('\n') + 1);
      EXPECT_EQ(last.rfind(tool + ": ", 0), 0u) << r.err;
      EXPECT_EQ(r.err.back(), '\n');
      EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), tool == "makeworld" ? 2 : 1) << r.err;
      EXPECT_TRUE(r.err.find("out of memory") != std::string::npos ||
                  r.err.find("cannot start a thread") != std::string::npos)
          << r.err;
      outOfMemory += r.err.find("out of memory") != std::string::npos;
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(outOfMemory, 0) << "no limit was tight enough to run out";
    fs::remove_all(dir / "out");
  }
  unsetenv("TMPDIR");
#endif
}

// Names with control characters (ESC starting a sequence that retitles the
// terminal, BEL) reach the terminal as text: in the tools' reports and
// messages, the command they print, and the viewer's transcript and
// messages of a world's object names.
TEST_F(ModelFiles, ControlCharactersInNamesAreEscaped) {
  const std::string title = "\x1b]0;PWNED\x07";
  const std::string shown = "\\x1b]0;PWNED\\x07";
  WriteTriangle(model, title + ".png");
  RunResult r = Make("m.obj");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("makeworld: picture " + shown + ".png: could not be read"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;

  const std::string odd = dir / ("w" + title);
  r = RunProcess({MAKEWORLD, model + "/m.obj", "-o", odd});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" -C $'" + dir / ("w" + shown) + "'\n"), std::string::npos) << r.out;
  r = RunProcess({MESH2ZAF, model + "/" + title + ".obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mesh2zaf: " + model + "/" + shown + ".obj: cannot open: No such file or directory\n");

  // The viewer: an object of that name is echoed escaped; a missing one is
  // named escaped in the message.
  fs::copy_file(odd + "/model.zaf", odd + "/" + title + ".zaf");
  WriteFile(odd + "/world.wdb", "camera = 0 0 -500 0 0 0 0\nobjects = 2\n" + title +
                                    ".zaf = 0 0 0 0 0 0\nmissing" + title + ".zaf = 0 0 0 0 0 0\n");
  r = RunProcess({VIEWER, "--headless", "-C", odd});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(shown + ".zaf = 0.000000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Object " + shown + ".zaf has 3 verties"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("missing" + shown + ".zaf"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}
