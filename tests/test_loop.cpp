// The interactive loop driven by scripted input on small in-memory worlds:
// the key table, camera steps, selection, mouse halving and the angle wrap,
// and the frame-rate line on fake clocks.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/harness.h"
#include "app/main_loop.h"
#include "app/platform/clock.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/vga.h"
#include "formats/png_write.h"
#include "math/trig.h"
#include "render/render.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "scene/scene.h"
#include "tests/support/fixture.h"
#include "video/font.h"
#include "video/framebuffer.h"

namespace {

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

int64_t FrozenClock() { return 5000000000; }

// 30 frames in exactly 2 seconds: read k (0 at the loop start, then one per
// frame) returns k * 2 s / 30.
int64_t clockReads = 0;
int64_t ThirtyFramesInTwoSeconds() { return clockReads++ * 2000000000 / 30; }

struct Angles {
  int x, y, z;
  bool operator==(const Angles& o) const { return x == o.x && y == o.y && z == o.z; }
};

std::ostream& operator<<(std::ostream& os, const Angles& a) { return os << a.x << "," << a.y << "," << a.z; }

Angles AnglesOf(int i) { return {objects[i].angleX, objects[i].angleY, objects[i].angleZ}; }

class Loop : public FreshState {
 protected:
  void SetUp() override {
    FreshState::SetUp();
    CaptureFont();
    SetVideoMode(VIDEO_MODE_13H);
    SetClockSource(FrozenClock);
  }

  // A world of n empty objects with the given angles (all others 0), the
  // camera at (100, 200, 300) looking at the origin.
  void World(int n, const std::vector<Angles>& angles = {}) {
    std::string text = "camera = 100 200 300 0 0 0 0\nobjects = " + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
      const Angles a = i < static_cast<int>(angles.size()) ? angles[i] : Angles{0, 0, 0};
      text += "o" + std::to_string(i) + " = 0 0 0 " + std::to_string(a.x) + " " + std::to_string(a.y) + " " +
              std::to_string(a.z) + "\n";
    }
    ASSERT_EQ(ParseWorld("mem.wdb", text.c_str(), text.size(), 0), 1) << loadError;
    ASSERT_TRUE(BuildHierarchy());
    ASSERT_TRUE(ReserveFrameTables());
  }

  // Runs the loop over the script lines ("KEY DX DY BUTTONS").
  // The script is read whole before the loop starts, so its file goes at once.
  void Run(const std::vector<std::string>& lines) {
    char path[] = "/tmp/loop-script-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    char error[512] = "";
    const bool loaded = written && LoadInputScript(path, error, sizeof error);
    std::remove(path);
    ASSERT_TRUE(loaded) << path << ": " << error;
    MainLoop();
  }

  // Rows y..y+7 of display memory show text in colour 15 on 0.
  static void ExpectTextRow(int y, const char* text) {
    std::vector<uint8_t> expected(64000, 0);
    uint8_t* saved = screen;
    screen = expected.data();
    DrawText(0, y, 15, text);
    screen = saved;
    for (int row = y; row < y + 8; ++row)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(displayMemory[row * 320 + x], expected[row * 320 + x])
            << "\"" << text << "\" at " << x << "," << row;
  }
};

}  // namespace

TEST_F(Loop, KeyTable) {
  struct Case {
    int key;
    Fixed dx, dy, dz;  // camera change
    int selected;      // object that takes the following motion
    bool quits;
  };
  const Fixed step = F(50);
  const Case cases[] = {
      {'2', 0, -step, 0, 0, false}, {'3', 0, 0, -step, 0, false}, {'4', step, 0, 0, 0, false},
      {'6', -step, 0, 0, 0, false}, {'8', 0, step, 0, 0, false},  {'9', 0, 0, step, 0, false},
      {'A', 0, 0, 0, 0, false},     {'a', 0, 0, 0, 0, false},     {'B', 0, 0, 0, 1, false},
      {'b', 0, 0, 0, 1, false},     {'N', 0, 0, 0, 13, false},    {'n', 0, 0, 0, 13, false},
      {'H', 0, 0, 0, 7, false},     {72, 0, 0, 0, 7, false},      {'D', 0, 0, 0, 3, false},
      {'O', 0, 0, 0, 0, false},     {'o', 0, 0, 0, 0, false},     {'1', 0, 0, 0, 0, false},
      {'5', 0, 0, 0, 0, false},     {'7', 0, 0, 0, 0, false},     {'0', 0, 0, 0, 0, false},
      {' ', 0, 0, 0, 0, false},     {0, 0, 0, 0, 0, false},       {26, 0, 0, 0, 0, false},
      {'@', 0, 0, 0, 0, false},     {'[', 0, 0, 0, 0, false},     {'M' + 32 + 128, 0, 0, 0, 0, false},
      {27, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key);
    FreeWorld();
    World(14);
    const Fixed x0 = cameraX, y0 = cameraY, z0 = cameraZ;
    Run({std::to_string(c.key) + " 0 0 0", "-1 0 8 0"});
    EXPECT_EQ(cameraX - x0, c.dx);
    EXPECT_EQ(cameraY - y0, c.dy);
    EXPECT_EQ(cameraZ - z0, c.dz);
    EXPECT_EQ(focusX | focusY | focusZ, 0) << "the focus never moves";
    EXPECT_EQ(frameCount, c.quits ? 1.0 : 2.0);
    for (int i = 0; i < 14; ++i) {
      const bool turned = !c.quits && i == c.selected;
      EXPECT_EQ(AnglesOf(i), (Angles{turned ? 4 : 0, 0, 0})) << "object " << i;
    }
  }
}

TEST_F(Loop, CameraStepsWrapNearTheTopOfTheRange) {
  World(1);
  cameraX = F(32757);
  cameraY = F(-32760);
  cameraZ = F(32767.5);
  Run({"52 0 0 0", "50 0 0 0", "57 0 0 0"});
  EXPECT_EQ(cameraX, F(32807 - 65536));
  EXPECT_EQ(cameraY, F(-32810 + 65536));
  EXPECT_EQ(cameraZ, F(32817.5 - 65536));
  ExpectTextRow(182, "camera pos = -32729,32726,-32719");
}

TEST_F(Loop, SelectingAMissingObjectIsIgnored) {
  World(3);
  Run({"66 0 0 0", "77 0 0 0", "-1 0 8 0", "110 0 0 0", "-1 0 8 0"});
  EXPECT_EQ(AnglesOf(0), (Angles{0, 0, 0}));
  EXPECT_EQ(AnglesOf(1), (Angles{8, 0, 0}));
  EXPECT_EQ(AnglesOf(2), (Angles{0, 0, 0}));
}

TEST_F(Loop, MotionIsHalvedTowardMinusInfinityAndWrapped) {
  struct Case {
    int dx, dy;
    Angles start, end;
  };
  const Case cases[] = {
      {1, 1, {500, 500, 500}, {500, 500, 500}},  {-1, -1, {500, 500, 500}, {499, 499, 500}},
      {3, -3, {500, 500, 500}, {498, 501, 500}}, {-3, 3, {500, 500, 500}, {501, 498, 500}},
      {0, 10, {1023, 0, 0}, {0, 0, 0}},   // 1023 + 5 is 0, not 4
      {0, -10, {2, 0, 0}, {1023, 0, 0}},  // 2 - 5 is 1023, not 1021
      {10, 0, {0, 1020, 0}, {0, 0, 0}},   // 1020 + 5 is 0
      {-12, 0, {0, 5, 0}, {0, 1023, 0}},         {32767, -32768, {500, 500, 500}, {1023, 0, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "motion " << c.dx << "," << c.dy << " from " << c.start);
    FreeWorld();
    World(1, {c.start});
    Run({"-1 " + std::to_string(c.dx) + " " + std::to_string(c.dy) + " 0"});
    EXPECT_EQ(AnglesOf(0), c.end);
  }
  // A steady +1 never turns; a steady -1 turns every iteration.
  FreeWorld();
  World(1, {{500, 500, 500}});
  Run({"-1 1 1 0", "-1 1 1 0", "-1 1 1 0", "-1 -1 -1 0", "-1 -1 -1 0", "-1 -1 -1 0"});
  EXPECT_EQ(AnglesOf(0), (Angles{497, 497, 500}));
}

TEST_F(Loop, AnyKeyDiscardsThatIterationsMotion) {
  World(14);
  Run({"32 10 10 1", "0 10 10 1", "72 10 10 1", "-1 0 4 0"});
  EXPECT_EQ(AnglesOf(0), (Angles{0, 0, 0}));
  EXPECT_EQ(AnglesOf(7), (Angles{2, 0, 0}));
  EXPECT_EQ(mouseDX, 0);
  EXPECT_EQ(mouseDY, 4);
}

TEST_F(Loop, LeftButtonTurnsZWithTheVerticalMotion) {
  World(1, {{100, 100, 100}});
  Run({"-1 0 4 1", "-1 6 4 3", "-1 0 4 2", "-1 0 -6 1"});
  // X: +2 +2 +2 -3; Y: +3; Z: +2 +2 (bit 0 of 2 is clear) -3.
  EXPECT_EQ(AnglesOf(0), (Angles{103, 103, 101}));
  EXPECT_EQ(mouseButtons, 1u);
}

TEST_F(Loop, AccumulatorsStartAtObjectZerosAnglesAndPassToTheSelection) {
  World(3, {{10, 20, 30}, {100, 200, 300}, {400, 500, 600}});
  Run({"-1 0 0 0"});
  EXPECT_EQ(AnglesOf(0), (Angles{10, 20, 30}));
  EXPECT_EQ(AnglesOf(1), (Angles{100, 200, 300}));

  FreeWorld();
  World(3, {{10, 20, 30}, {100, 200, 300}, {400, 500, 600}});
  Run({"66 0 0 0", "-1 2 4 0", "67 0 0 0", "-1 0 2 1"});
  EXPECT_EQ(AnglesOf(0), (Angles{10, 20, 30}));
  EXPECT_EQ(AnglesOf(1), (Angles{12, 21, 30})) << "keeps the angles it was last given";
  EXPECT_EQ(AnglesOf(2), (Angles{13, 21, 31})) << "takes the accumulators, not its own angles";
}

TEST_F(Loop, EscapeEndsAfterItsFrame) {
  World(14);
  Run({"-1 0 0 0", "27 0 8 0", "-1 0 8 0", "-1 0 8 0"});
  EXPECT_EQ(frameCount, 2.0);
  EXPECT_EQ(AnglesOf(0), (Angles{0, 0, 0}));
  ExpectTextRow(40, "fps=inf");
}

TEST_F(Loop, RateIsInfiniteUntilTheClockAdvances) {
  World(2);
  Run({"-1 0 0 0", "-1 0 0 0", "-1 0 0 0"});
  EXPECT_EQ(frameCount, 3.0);
  EXPECT_EQ(startTime, 5);
  EXPECT_EQ(endTime, 5);
  // The whole display: the presented frame (status lines only, no
  // polygons) with the rate line drawn over it.
  std::vector<uint8_t> expected(64000, 0);
  screen = expected.data();
  DrawText(0, 0, 3, "polygons=0");
  DrawText(0, 182, 15, "camera pos = 100,200,300");
  DrawText(0, 190, 15, "focus pos = 0,0,0");
  DrawText(0, 40, 15, "fps=inf");
  screen = displayMemory;
  EXPECT_EQ(std::vector<uint8_t>(displayMemory, displayMemory + 64000), expected);
  for (int i = 40 * 320; i < 48 * 320; ++i)
    ASSERT_EQ(backBuffer[i], 0) << "the rate line is not in the back buffer";
}

TEST_F(Loop, ThirtyFramesInTwoSecondsShowFifteen) {
  World(1);
  clockReads = 0;
  SetClockSource(ThirtyFramesInTwoSeconds);
  Run(std::vector<std::string>(30, "-1 0 0 0"));
  EXPECT_EQ(frameCount, 30.0);
  EXPECT_EQ(DiffSeconds(endTime, startTime), 2.0);
  ExpectTextRow(40, "fps=15.000000");
}

namespace {

std::string ReadWhole(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "(missing)";
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

}  // namespace

TEST_F(Loop, HarnessSeesEachIterationsInputAfterItsFrame) {
  World(2);
  char pattern[] = "/tmp/loop-harness-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  {
    FILE* f = std::fopen((folder + "/script.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("-1 3 -4 1\n66 0 0 0\n27 5 5 0\n-1 0 0 0\n", f);
    std::fclose(f);
  }
  ViewerOptions options;
  options.host = &hostNone;
  options.script = folder + "/script.txt";
  options.record = folder + "/record.txt";
  options.dump = folder + "/frames";
  ASSERT_TRUE(StartHarness(options));
  MainLoop();
  const std::vector<uint8_t> lastFrame(backBuffer, backBuffer + FRAME_BYTES);
  EXPECT_EQ(StopHarness(frameCount), 0);

  // One record line per iteration up to Escape, the input as read: the
  // motion of the Escape line before the key discards it.
  std::string record = ReadWhole(options.record), lines;
  for (size_t start = 0, end; (end = record.find('\n', start)) != std::string::npos; start = end + 1) {
    if (record[start] != '#') lines += record.substr(start, end - start + 1);
  }
  EXPECT_EQ(lines, "-1 3 -4 1\n66 0 0 0\n27 5 5 0\n");
  // One dump per iteration, each the frame as rendered (the last one is the
  // back buffer the loop left).
  for (int k = 0; k < 3; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/frames/frame-%05d.raw", k);
    const std::string bytes = ReadWhole(folder + name);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(FRAME_BYTES)) << name;
    if (k == 2) {
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), lastFrame);
    }
  }
  EXPECT_EQ(ReadWhole(folder + "/frames/frame-00003.raw"), "(missing)");
  std::filesystem::remove_all(folder);
}

namespace {

// A window stand-in whose poll raises Ctrl+F5 twice and which keeps the
// notes the application sends back.
std::vector<std::string> hostNotes;
bool askForShots = false;
void PollAsking() {
  if (askForShots) shotRequests += 2;
  askForShots = false;
}
void KeepNote(const char* text) { hostNotes.emplace_back(text); }
bool Yes(char*, int) { return true; }
bool OpenFine(const HostOptions&, char*, int) { return true; }
void Nothing() {}
void NoMode(int) {}
const Host askingHost = {"asking", true,    Yes,     OpenFine, PollAsking,
                         NoMode,   Nothing, Nothing, nullptr,  KeepNote};

bool AppendBytes(void* context, const void* data, size_t size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), size);
  return true;
}

}  // namespace

// Ctrl+F5: the host only counts the request; the application writes the
// display as the user saw it (before the next frame) to the first free
// shotNNNN.png of the world folder and tells the host what it saved.
TEST_F(Loop, ShotsAskedByTheHostAreNamedAndWrittenByTheApplication) {
  char pattern[] = "/tmp/loop-shots-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  {
    FILE* f = std::fopen("shot0001.png", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("mine", f);
    std::fclose(f);
  }
  hostNotes.clear();
  activeHost = &askingHost;
  ViewerOptions options;
  ASSERT_TRUE(StartHarness(options));
  for (int i = 0; i < DISPLAY_BYTES; ++i) displayMemory[i] = static_cast<uint8_t>(i / 320);
  std::string seen;
  ASSERT_TRUE(EncodeIndexedPng(AppendBytes, &seen, displayMemory, 320, 200, dacLevels));
  askForShots = true;
  LoopInput input;
  bool last = false;
  ReadLoopInput(&input, &last);
  std::memset(displayMemory, 9, DISPLAY_BYTES);  // the next frame
  ReadLoopInput(&input, &last);                  // no new request: no new shot
  EXPECT_EQ(hostNotes, (std::vector<std::string>{"saved " + folder + "/shot0002.png",
                                                 "saved " + folder + "/shot0003.png"}));
  EXPECT_EQ(ReadWhole("shot0001.png"), "mine");
  EXPECT_EQ(ReadWhole("shot0002.png"), seen);
  EXPECT_EQ(ReadWhole("shot0003.png"), seen);
  EXPECT_EQ(ReadWhole("shot0004.png"), "(missing)");
  EXPECT_EQ(shotRequests, 0);
  std::filesystem::current_path(start);
  std::filesystem::remove_all(folder);
}

// A world folder the user cannot write (the installed sample for an
// ordinary user; here a read-only mount, or a folder without write
// permission when not root): the shot goes to the folder the viewer was
// started in, and the note says where.
TEST_F(Loop, ShotsOfAWorldFolderThatCannotBeWrittenGoWhereTheViewerStarted) {
  char pattern[] = "/tmp/loop-start-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path startFolder = pattern, world = startFolder / "world";
  std::filesystem::create_directory(world);
  const bool root = geteuid() == 0;
  if (root ? mount("tmpfs", world.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0
           : chmod(world.c_str(), 0555) != 0) {
    std::filesystem::remove_all(startFolder);
    GTEST_SKIP() << "cannot make a folder that cannot be written: " << std::strerror(errno);
  }
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(startFolder);
  hostNotes.clear();
  activeHost = &askingHost;
  ViewerOptions options;
  ASSERT_TRUE(StartHarness(options));
  std::filesystem::current_path(world);  // as -C does
  askForShots = true;
  LoopInput input;
  bool last = false;
  ReadLoopInput(&input, &last);
  const std::string where = "saved " + startFolder.string() + "/shot000";
  const std::string why = ".png (the world folder is not writable)";
  EXPECT_EQ(hostNotes, (std::vector<std::string>{where + "1" + why, where + "2" + why}));
  EXPECT_EQ(ReadWhole(startFolder / "shot0001.png").compare(0, 4, "\x89PNG"), 0);
  EXPECT_EQ(ReadWhole(startFolder / "shot0002.png").compare(0, 4, "\x89PNG"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(world));
  std::filesystem::current_path(start);
  ResetHarness();
  if (root) umount(world.c_str());
  chmod(world.c_str(), 0755);
  std::filesystem::remove_all(startFolder);
}

// A model's temporary world is removed when the run ends: its shots go to
// the folder the viewer was started in, and the note gives the path.
TEST_F(Loop, ShotsOfATemporaryWorldGoWhereTheViewerStarted) {
  char pattern[] = "/tmp/loop-start-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path startFolder = pattern, world = startFolder / "viewer-abcdef";
  std::filesystem::create_directory(world);
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(startFolder);
  hostNotes.clear();
  activeHost = &askingHost;
  ViewerOptions options;
  options.temporaryWorld = true;
  ASSERT_TRUE(StartHarness(options));
  std::filesystem::current_path(world);
  askForShots = true;
  LoopInput input;
  bool last = false;
  ReadLoopInput(&input, &last);
  const std::string where = "saved " + startFolder.string() + "/shot000";
  const std::string why = ".png (the model's world is removed when the viewer ends)";
  EXPECT_EQ(hostNotes, (std::vector<std::string>{where + "1" + why, where + "2" + why}));
  EXPECT_EQ(ReadWhole(startFolder / "shot0002.png").compare(0, 4, "\x89PNG"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(world));
  std::filesystem::current_path(start);
  ResetHarness();
  std::filesystem::remove_all(startFolder);
}

// --scale sizes the Ctrl+F5 shots too: the display scaled by nearest
// neighbour into the 4:3 shape the window shows.
TEST_F(Loop, ShotsTakeTheWindowShapeWithScale) {
  char pattern[] = "/tmp/loop-shots-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  hostNotes.clear();
  activeHost = &askingHost;
  ViewerOptions options;
  options.hostOptions.scale = 2;
  ASSERT_TRUE(StartHarness(options));
  for (int i = 0; i < DISPLAY_BYTES; ++i) displayMemory[i] = static_cast<uint8_t>(i / 320 + i % 7);
  std::vector<uint8_t> scaled(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      scaled[y * 640 + x] = displayMemory[((2 * y + 1) * 200 / 960) * 320 + x / 2];
  std::string seen;
  ASSERT_TRUE(EncodeIndexedPng(AppendBytes, &seen, scaled.data(), 640, 480, dacLevels));
  askForShots = true;
  LoopInput input;
  bool last = false;
  ReadLoopInput(&input, &last);
  EXPECT_EQ(hostNotes, (std::vector<std::string>{"saved " + folder + "/shot0001.png",
                                                 "saved " + folder + "/shot0002.png"}));
  EXPECT_EQ(ReadWhole("shot0001.png"), seen);
  std::filesystem::current_path(start);
  std::filesystem::remove_all(folder);
}
