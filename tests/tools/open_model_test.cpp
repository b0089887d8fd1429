// A model opened directly with the viewer (it runs makeworld into a private
// temporary world), the importer's safe file access, and the memory bound
// of an import.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstdlib>
#include <set>
#include <sstream>

#include "app/model_formats.h"
#include "tests/tools/tool_test_support.h"

using namespace tooltest;

namespace {

// A closed box, small enough to write here.
const char* BOX_OBJ =
    "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 3\nv 2 0 3\nv 2 1 3\nv 0 1 3\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Where the viewer makes its temporary world: TMPDIR of the runs, checked
// empty after each.
struct OpenModel : ::testing::Test {
  ScratchDir dir;
  std::string tmp = dir / "tmp";
  void SetUp() override {
    std::filesystem::create_directory(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    WriteFile(dir / "box.obj", BOX_OBJ);
  }
  void TearDown() override { unsetenv("TMPDIR"); }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace

// The transcript is that of the world makeworld makes of the model, and the
// report goes to stderr.
TEST_F(OpenModel, RunsTheModelAsItsWorld) {
  RunResult made = RunProcess({MAKEWORLD, dir / "box.obj", "-o", dir / "world"});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult world = RunProcess({VIEWER, "--headless", dir / "world"});
  ASSERT_EQ(world.status, 0) << world.err;
  EXPECT_EQ(world.out,
            "\nInit3DEngine...done\n"
            "world.wdb world database file opened\n"
            "camera = 295.782196 158.509201 -512.309814 0.000000 0.000000 0.000000 0.000000\n"
            "Number of objects = 1\n"
            "model.zaf = 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
            "Object model.zaf has 8 verties and 12 polygons\n"
            "\nLoadWorldDatabase...done\n"
            "\n\nPress any key to continue.\n"
            "fps=inf\n");

  RunResult r = RunProcess({VIEWER, "--headless", "box.obj"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, world.out);
  EXPECT_NE(r.err.find("makeworld: up axis +y"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("makeworld: wrote " + tmp + "/viewer-"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("view it with"), std::string::npos) << "the folder is gone after the run:\n" << r.err;
  EXPECT_TRUE(ListDir(tmp).empty());

  // The import options reach makeworld: --split, --up, --flip, and the
  // framing options (a negative value too: the README's recipe for the
  // horse), which give the same world as makeworld's own.
  const std::vector<std::string> framing = {"--up",        "-x", "--azimuth", "-90",
                                            "--elevation", "40", "--radius",  "90"};
  std::vector<std::string> make = {MAKEWORLD, dir / "box.obj", "-o", dir / "framed"};
  make.insert(make.end(), framing.begin(), framing.end());
  ASSERT_EQ(RunProcess(make).status, 0);
  RunResult framedWorld = RunProcess({VIEWER, "--headless", dir / "framed"});
  std::vector<std::string> view = {VIEWER, "--headless", "box.obj"};
  view.insert(view.end(), framing.begin(), framing.end());
  RunResult framed = RunProcess(view, dir.path);
  ASSERT_EQ(framed.status, 0) << framed.err;
  EXPECT_EQ(framed.out, framedWorld.out);
  EXPECT_NE(framed.out, world.out);
  // A value makeworld refuses is a usage error.
  RunResult refused = RunProcess({VIEWER, "--headless", "box.obj", "--radius", "0"}, dir.path);
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("makeworld: --radius"), std::string::npos) << refused.err;
  EXPECT_TRUE(ListDir(tmp).empty());

  // The import options reach makeworld: --split, --up, --flip.
  RunResult options =
      RunProcess({VIEWER, "--headless", "--up", "z", "--flip", "--split", "box.obj"}, dir.path);
  ASSERT_EQ(options.status, 0) << options.err;
  EXPECT_NE(options.err.find("makeworld: up axis +z: given with --up"), std::string::npos) << options.err;
  EXPECT_TRUE(ListDir(tmp).empty());
}

// A model opens in the lit mode, its world folder textured; --shading
// chooses for either.
TEST_F(OpenModel, AModelOpensLitUnlessTheShadingIsGiven) {
  ASSERT_EQ(RunProcess({MAKEWORLD, dir / "box.obj", "-o", dir / "world"}).status, 0);
  auto frame = [&](std::vector<std::string> argv, const std::string& name) {
    argv.insert(argv.begin() + 1, {"--headless", "--dump", dir / name});
    RunResult r = RunProcess(argv, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadBytes(dir / name + "/frame-00000.raw");
  };
  const auto worldTextured = frame({VIEWER, dir / "world"}, "world-textured");
  const auto worldLit = frame({VIEWER, "--shading", "lit", dir / "world"}, "world-lit");
  ASSERT_EQ(worldTextured.size(), 64000u);
  EXPECT_NE(worldTextured, worldLit);
  EXPECT_EQ(frame({VIEWER, "box.obj"}, "model"), worldLit);
  EXPECT_EQ(frame({VIEWER, "--shading", "textured", "box.obj"}, "model-textured"), worldTextured);
  EXPECT_TRUE(ListDir(tmp).empty());
}

TEST_F(OpenModel, SaveWorldKeepsTheWorldAndRefusesAnother) {
  RunResult made = RunProcess({MAKEWORLD, dir / "box.obj", "-o", dir / "made"});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult r = RunProcess({VIEWER, "--headless", "box.obj", "--save-world", "kept"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> files = ListDir(dir / "made");
  ASSERT_EQ(ListDir(dir / "kept"), files);
  for (const std::string& f : files)
    EXPECT_EQ(ReadBytes(dir / "kept/" + f), ReadBytes(dir / "made/" + f)) << f;
  EXPECT_TRUE(ListDir(tmp).empty());

  // A second run would replace it: refused before anything is imported.
  WriteFile(dir / "kept/world.wdb", "mine");
  r = RunProcess({VIEWER, "--headless", "box.obj", "--save-world", "kept"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "viewer: kept: already holds a world (world.wdb); give --save-world a folder without one\n");
  EXPECT_EQ(ReadText(dir / "kept/world.wdb"), "mine");
  // A folder without a world but with a file the world would replace is
  // refused as well.
  std::filesystem::create_directory(dir / "mine");
  WriteFile(dir / "mine/bitmap.raw", "mine");
  r = RunProcess({VIEWER, "--headless", "box.obj", "--save-world", "mine"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bitmap.raw"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(dir / "mine/bitmap.raw"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir / "mine/world.wdb"));
  // With --force it is replaced, as makeworld -o DIR --force does.
  r = RunProcess({VIEWER, "--headless", "box.obj", "--save-world", "kept", "--force"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / "kept/world.wdb"), ReadBytes(dir / "made/world.wdb"));
}

// A temporary folder whose path holds a line end: the line that would say
// how to view the gone folder is left out whole, none of it behind.
TEST_F(OpenModel, ATemporaryFolderWithALineEndLeavesNoPartOfTheViewLine) {
  const std::string odd = dir / "line\nend";
  std::filesystem::create_directory(odd);
  setenv("TMPDIR", odd.c_str(), 1);
  RunResult r = RunProcess({VIEWER, "--headless", "box.obj"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("view it with"), std::string::npos) << r.err;
  for (const std::string& line : Lines(r.err))
    EXPECT_TRUE(line.empty() || line.back() != '\'') << "a piece of the view line: " << line;
  EXPECT_TRUE(ListDir(odd).empty());
}

// A model the importer refuses: its one line, status 1, no world left.
// Files that are not regular are refused without blocking, the model itself
// and any file it names.
TEST_F(OpenModel, RefusedModelsGiveOneLine) {
  ASSERT_EQ(mkfifo((dir / "pipe.obj").c_str(), 0644), 0);
  WriteFile(dir / "points.obj", "v 1 2 3\nv 4 5 6\n");
  WriteFile(dir / "bad.ply", "ply\nformat ascii 1.0\nelement vertex x\nend_header\n");
  std::filesystem::create_directory(dir / "folder.obj");
  struct Case {
    std::string program, model, says;
  };
  const Case cases[] = {
      {VIEWER, "points.obj", "makeworld: points.obj: has no triangles"},
      {VIEWER, "missing.obj", "viewer: missing.obj: model file not found"},
      {VIEWER, "Missing.GLTF", "viewer: Missing.GLTF: model file not found"},
      {VIEWER, "missing", "viewer: missing: cannot change to folder: No such file or directory"},
      {VIEWER, "bad.ply", "makeworld: bad.ply: not a readable .ply model ("},
      {VIEWER, "pipe.obj", "makeworld: pipe.obj: not a regular file"},
      {MAKEWORLD, "pipe.obj", "makeworld: pipe.obj: not a regular file"},
      {MAKEWORLD, "folder.obj", "makeworld: folder.obj: not a regular file"},
      {MESH2ZAF, "pipe.obj", "mesh2zaf: pipe.obj: not a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.program, c.model};
    if (c.program == VIEWER) args.insert(args.begin() + 1, "--headless");
    if (c.program == MAKEWORLD) args.insert(args.end(), {"-o", "out"});
    RunResult r = RunProcess(args, dir.path, 30);
    const std::vector<std::string> lines = Lines(r.err);
    EXPECT_EQ(r.status, 1) << c.model << ": " << r.err;
    ASSERT_EQ(lines.size(), 1u) << c.model << ": " << r.err;
    EXPECT_EQ(lines[0].compare(0, c.says.size(), c.says), 0) << lines[0];
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_TRUE(ListDir(tmp).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));

  // An MTL or texture named by the model that is a FIFO is passed over
  // (without the safe reader the import would wait for a writer for ever).
  ASSERT_EQ(mkfifo((dir / "pipe.mtl").c_str(), 0644), 0);
  WriteFile(dir / "named.obj", std::string("mtllib pipe.mtl\nusemtl m\n") + BOX_OBJ);
  RunResult r = RunProcess({VIEWER, "--headless", "named.obj"}, dir.path, 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.timedOut);
}

// The viewer knows a model by the extensions the importer reads.
TEST(ModelExtensions, AreTheImportersOwn) {
  std::string list;
  Assimp::Importer().GetExtensionList(list);
  std::set<std::string> importer;
  for (size_t start = 0, end; start < list.size(); start = end + 1) {
    end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string extension = list.substr(start + 1, end - start - 1);  // "*.obj" -> ".obj"
    if (std::count(extension.begin(), extension.end(), '.') == 1)
      importer.insert(extension);  // not ".mesh.xml"
  }
  const std::set<std::string> viewer(std::begin(MODEL_EXTENSIONS), std::end(MODEL_EXTENSIONS));
  EXPECT_EQ(viewer, importer);
}

// Starts argv with standard output to the file out, standard input and
// error from and to /dev/null; returns its pid.
pid_t Start(const std::vector<std::string>& argv, const std::string& out) {
  const ExecArguments exec(argv);
  const pid_t child = fork();
  if (child != 0) return child;
  const int in = open("/dev/null", O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open("/dev/null", O_WRONLY);
  if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(120);
  exec.Exec();
  _exit(122);
}

// Waits up to 30 s for tmp to hold one folder with the entries named (any
// entries when names is empty); false when it never does. makeworld's
// temporaries (".NAME.XXXXXX") come and go meanwhile.
bool WaitForWorld(const std::string& tmp, const std::vector<std::string>& names) {
  for (int i = 0; i < 3000; ++i) {
    const std::vector<std::string> made = ListDir(tmp);
    if (made.size() == 1 && (names.empty() || ListDir(tmp + "/" + made[0]) == names)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// SIGTERM while the loop runs ends it as Escape would: the run shuts down
// and the temporary world goes with it.
TEST_F(OpenModel, SignalDuringTheLoopRemovesTheWorld) {
  const std::string out = dir / "out.txt";
  const pid_t child =
      Start({VIEWER, "--headless", "--frames", "100000000", "--dump", dir / "frames", dir / "box.obj"}, out);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForWorld(tmp, {".viewer-owner", "bitmap.pal", "bitmap.raw", "model.zaf", "world.wdb"}));
  // The loop runs once it has dumped a frame, and would for hours.
  for (int i = 0; i < 3000 && ListDir(dir / "frames").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(ListDir(dir / "frames").empty());
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_NE(ReadText(out).find("fps="), std::string::npos) << "shut down as after Escape";
  EXPECT_TRUE(ListDir(tmp).empty());
}

// A malformed model that makes the importer allocate without end (assimp's
// own test file) is stopped at the memory bound, well within a minute.
TEST_F(OpenModel, MemoryBoundStopsARunawayImport) {
  const std::string model = "/usr/share/assimp/models/invalid/OutOfMemory.off";
  if (!std::filesystem::exists(model)) GTEST_SKIP() << model << " is not installed (assimp-testmodels)";
  const long boundKb = 4L << 20;  // 4 GiB, the most the bound allows
  const std::vector<std::string> runs[] = {
      {MAKEWORLD, model, "-o", dir / "out"},
      {MESH2ZAF, model, "-o", dir / "out.zaf"},
      {VIEWER, "--headless", model},
  };
  for (const std::vector<std::string>& args : runs) {
    RunResult r = RunProcess(args, {}, 60);
    const std::string tool = args[0] == VIEWER      ? "makeworld"
                             : args[0] == MAKEWORLD ? "makeworld"
                                                    : "mesh2zaf";
    EXPECT_FALSE(r.timedOut) << args[0];
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, tool + ": " + model + ": too large or malformed\n") << args[0];
    EXPECT_LT(r.maxRssKb, boundKb + (256L << 10)) << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.zaf"));
  EXPECT_TRUE(ListDir(tmp).empty());
}

// The run that owns each temporary folder, as the viewer records it: "PID
// START PIDNS" (start time from /proc/PID/stat, the namespace link).
std::string OwnerRecord(pid_t pid, const std::string& start) {
  char space[64] = {};
  EXPECT_GT(readlink("/proc/self/ns/pid", space, sizeof space - 1), 0);
  return std::to_string(pid) + " " + start + " " + space + "\n";
}

std::string OwnStartTime() {
  const std::string stat = ReadText("/proc/self/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

// A later run removes the temporary folders of runs that are gone (killed
// beyond any clean-up), and only those: not a live run's, not one without
// an owner record (in the making, or not the viewer's), not one of another
// process-number namespace, not another name.
TEST_F(OpenModel, StaleFoldersOfRunsThatAreGoneAreRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  struct Folder {
    std::string name, owner;
    bool stays;
  };
  const Folder folders[] = {
      {"viewer-gone01", OwnerRecord(gone, "12345"), false},
      {"viewer-reused", OwnerRecord(getpid(), "1"), false},  // the number is another process's now
      {"viewer-alive1", OwnerRecord(getpid(), OwnStartTime()), true},
      {"viewer-noown1", "", true},
      {"viewer-other1", std::to_string(gone) + " 12345 pid:[1]\n", true},
      {"viewer-toolong", OwnerRecord(gone, "12345"), true},
  };
  for (const Folder& f : folders) {
    std::filesystem::create_directories(tmp + "/" + f.name + "/sub");
    WriteFile(tmp + "/" + f.name + "/world.wdb", "left");
    if (!f.owner.empty()) WriteFile(tmp + "/" + f.name + "/.viewer-owner", f.owner);
  }
  RunResult r = RunProcess({VIEWER, "--headless", "box.obj"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> staying;
  for (const Folder& f : folders)
    if (f.stays) staying.push_back(f.name);
  std::sort(staying.begin(), staying.end());
  EXPECT_EQ(ListDir(tmp), staying);
  for (const std::string& name : staying) std::filesystem::remove_all(tmp + "/" + name);
}

// The process whose parent is pid, or 0.
pid_t ChildOf(pid_t pid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(entry.path() / "stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 2));
    char state;
    pid_t parent;
    if (fields >> state >> parent && parent == pid) return std::stoi(name);
  }
  return 0;
}

// A viewer killed with SIGKILL while makeworld imports takes makeworld with
// it; the folder it leaves is removed by the next run.
TEST_F(OpenModel, AKilledViewerTakesItsImportWithIt) {
  const std::string model = "/usr/share/assimp/models/invalid/OutOfMemory.off";
  if (!std::filesystem::exists(model)) GTEST_SKIP() << model << " is not installed (assimp-testmodels)";
  const pid_t child = Start({VIEWER, "--headless", model}, dir / "out.txt");
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForWorld(tmp, {}));
  pid_t makeworld = 0;
  for (int i = 0; i < 3000 && makeworld == 0; ++i) {
    makeworld = ChildOf(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(makeworld, 0);
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    const std::string stat = ReadText("/proc/" + std::to_string(makeworld) + "/stat");
    ended = stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "makeworld runs on without its viewer";
  EXPECT_EQ(ListDir(tmp).size(), 1u);
  RunResult r = RunProcess({VIEWER, "--headless", "box.obj"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ListDir(tmp).empty());
}

// Started with SIGCHLD ignored (a parent may leave it so): the helpers'
// ends are still seen, the viewer's makeworld and makeworld's img2bitmap.
TEST_F(OpenModel, AnIgnoredChildSignalHoldsUpNoImport) {
  std::vector<uint8_t> rgb(8 * 8 * 3, 200);
  ASSERT_NE(stbi_write_png((dir / "pic.png").c_str(), 8, 8, 3, rgb.data(), 0), 0);
  RunResult r =
      RunProcess({"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" --headless --image pic.png box.obj", VIEWER},
                 dir.path, 60);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ListDir(tmp).empty());
}

// SIGTERM while makeworld imports: it is stopped too, and the folder goes.
TEST_F(OpenModel, SignalDuringTheImportRemovesTheWorld) {
  const std::string model = "/usr/share/assimp/models/invalid/OutOfMemory.off";
  if (!std::filesystem::exists(model)) GTEST_SKIP() << model << " is not installed (assimp-testmodels)";
  const pid_t child = Start({VIEWER, "--headless", model}, dir / "out.txt");
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForWorld(tmp, {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // makeworld is busy allocating
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(ListDir(tmp).empty());
}
