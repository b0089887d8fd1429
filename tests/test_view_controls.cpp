// The loop's model-viewer controls: the camera moves a script line carries
// (orbit, zoom, pan), Enter giving back the first frame exactly, the keys
// of the key table staying as they are, and the script format's old
// and new lines, read and recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/harness.h"
#include "app/main_loop.h"
#include "app/platform/clock.h"
#include "app/platform/display.h"
#include "app/platform/view_input.h"
#include "app/startup.h"
#include "math/camera_moves.h"
#include "render/render.h"
#include "render/view.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "tests/support/fixture.h"
#include "tests/support/test_world.h"
#include "video/font.h"

// Poses compare field by field (found by gtest through the global namespace).
bool operator==(const CameraPose& a, const CameraPose& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::ostream& operator<<(std::ostream& os, const CameraPose& p) {
  return os << "camera " << p.cameraX << "," << p.cameraY << "," << p.cameraZ << " focus " << p.focusX << ","
            << p.focusY << "," << p.focusZ;
}

namespace {

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }
int64_t FrozenClock() { return 5000000000; }

std::string ReadWhole(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "(missing)";
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

class ViewControls : public FreshState {
 protected:
  void SetUp() override {
    FreshState::SetUp();
    CaptureFont();
    SetVideoMode(VIDEO_MODE_13H);
    SetClockSource(FrozenClock);
    char pattern[] = "/tmp/view-controls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    FreshState::TearDown();
  }

  // A world of n empty objects, the camera at (100, 200, -300) looking at the origin.
  void EmptyWorld(int n) {
    std::string text = "camera = 100 200 -300 0 0 0 0\nobjects = " + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) text += "o" + std::to_string(i) + ".zaf = 0 0 0 10 20 30\n";
    ASSERT_EQ(ParseWorld("mem.wdb", text.c_str(), text.size(), 0), 1) << loadError;
    ASSERT_TRUE(BuildHierarchy());
    ASSERT_TRUE(ReserveFrameTables());
  }

  // The fourteen-part test figure with its texture.
  void Figure() {
    std::string error;
    ASSERT_TRUE(WriteTestWorld(folder + "/world", &error)) << error;
    const std::filesystem::path start = std::filesystem::current_path();
    std::filesystem::current_path(folder + "/world");
    const int loaded = LoadWorldDatabase("world.wdb");
    FILE* image = std::fopen("bitmap.raw", "rb");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::fread(texture, 1, sizeof texture, image), sizeof texture);
    std::fclose(image);
    std::filesystem::current_path(start);
    ASSERT_EQ(loaded, 1) << loadError;
    SetDefaultTextureMapping();
    ASSERT_TRUE(BuildHierarchy());
    ASSERT_TRUE(ReserveFrameTables());
  }

  // Runs the loop over script lines; with dump, each frame as rendered.
  std::vector<std::string> Run(const std::vector<std::string>& lines, bool dump = false) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::string script = folder + "/script.txt";
    FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ViewerOptions options;
    options.host = &hostNone;
    options.script = script;
    options.record = folder + "/record.txt";
    if (dump) options.dump = folder + "/frames";
    options.force = dump;
    EXPECT_TRUE(StartHarness(options));
    MainLoop();
    EXPECT_EQ(StopHarness(frameCount), 0);
    ResetHarness();
    std::vector<std::string> frames;
    for (int k = 0; dump; ++k) {
      char name[64];
      std::snprintf(name, sizeof name, "/frames/frame-%05d.raw", k);
      const std::string bytes = ReadWhole(folder + name);
      if (bytes == "(missing)") break;
      frames.push_back(bytes);
    }
    return frames;
  }

  std::string folder;
};

CameraPose Pose() { return {cameraX, cameraY, cameraZ, focusX, focusY, focusZ}; }

// Each move of a line is the pure function's, in the order orbit, zoom,
// pan; a key discards the moves of its iteration as it does the motion.
TEST_F(ViewControls, ScriptMovesAreTheCameraFunctions) {
  const CameraPose start = {F(100), F(200), F(-300), 0, 0, 0};
  const auto pan = [](const CameraPose& p, int x, int y) {
    return PanCamera(p, x, y, PROJECTION_SCALE_X, PROJECTION_SCALE_Y);
  };
  struct Case {
    const char* line;
    CameraPose expected;
  };
  const Case cases[] = {
      {"-1 0 0 0 orbit 30 -10", OrbitCamera(start, 30, -10)},
      {"-1 0 0 0 zoom 8", ZoomCamera(start, 8)},
      {"-1 0 0 0 pan 7 -4", pan(start, 7, -4)},
      {"-1 5 5 1 pan 7 -4 zoom -3 orbit 0 12", pan(ZoomCamera(OrbitCamera(start, 0, 12), -3), 7, -4)},
      {"66 0 0 0 orbit 30 -10 zoom 8 pan 7 -4", start},
      {"-1 0 0 0 orbit 0 0 zoom 0 pan 0 0", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FreeWorld();
    EmptyWorld(2);
    Run({c.line});
    EXPECT_EQ(Pose(), c.expected);
  }
  EXPECT_NE(cases[0].expected, start);
  EXPECT_NE(cases[2].expected.focusX, 0) << "pan moves the focus";
}

// Enter after turning objects, orbiting, zooming, panning and stepping the
// camera draws the first frame again, byte for byte, and motion turns
// object 0 again.
TEST_F(ViewControls, EnterGivesTheFirstFrameExactly) {
  Figure();
  const std::vector<std::string> frames =
      Run({"-1 0 0 0", "66 0 0 0", "-1 24 -14 1 orbit 40 12", "-1 0 0 0 zoom 16 pan 5 -3", "50 0 0 0",
           "-1 0 0 0 pan -9 0", "13 7 7 1 orbit 9 9", "-1 0 0 0"},
          true);
  ASSERT_EQ(frames.size(), 8u);
  for (int k = 2; k <= 5; ++k) EXPECT_NE(frames[k], frames[0]) << "frame " << k << " shows no change";
  EXPECT_EQ(frames[6], frames[0]) << "Enter";
  EXPECT_EQ(frames[7], frames[0]);
  // Object 1 has its world angles back, and the selection is object 0.
  FreeWorld();
  Figure();
  const int a1[3] = {objects[1].angleX, objects[1].angleY, objects[1].angleZ};
  const int a0 = objects[0].angleX;
  Run({"66 0 0 0", "-1 0 30 0", "13 0 0 0", "-1 0 8 0"});
  EXPECT_EQ(objects[1].angleX, a1[0]);
  EXPECT_EQ(objects[1].angleY, a1[1]);
  EXPECT_EQ(objects[1].angleZ, a1[2]);
  EXPECT_EQ(objects[0].angleX, WrapAngle(a0 + 4));
}

// The keys the key table gives an action keep it, extended keys
// included (Home is 0, 71: object 6); the new actions sit only on codes
// without one.
TEST_F(ViewControls, ExtendedKeysKeepTheirCodes) {
  struct Case {
    int scanCode;
    int selected;  // -1: no selection (the motion after it turns object 0)
  };
  const Case cases[] = {{71, 6},  {72, 7},  {73, 8},  {75, 10}, {77, 12},  {59, -1}, {60, -1},
                        {61, -1}, {62, -1}, {63, -1}, {64, -1}, {65, 0},   {68, 3},  {79, -1},
                        {80, -1}, {81, -1}, {82, -1}, {83, -1}, {133, -1}, {134, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanCode);
    FreeWorld();
    EmptyWorld(14);
    const CameraPose start = Pose();
    Run({"0 0 0 0", std::to_string(c.scanCode) + " 0 0 0", "-1 0 8 0"});
    const int turned = c.selected < 0 ? 0 : c.selected;
    EXPECT_EQ(objects[turned].angleX, 10 + 4);
    if (turned != 0) {
      EXPECT_EQ(objects[0].angleX, 10);
    }
    EXPECT_EQ(Pose(), start);
  }
}

TEST_F(ViewControls, ScriptLinesOldAndNew) {
  struct Case {
    const char* line;
    bool valid;
    CameraMoves moves;
  };
  const Case cases[] = {
      {"-1 0 0 0", true, {}},
      {"65 -3 4 1 orbit 1 -2", true, {1, -2, 0, 0, 0}},
      {"65 -3 4 1\tzoom -4  pan 5 6 orbit 0 3 \r", true, {0, 3, -4, 5, 6}},
      {"-1 0 0 0 pan -32768 32767", true, {0, 0, 0, -32768, 32767}},
      {"-1 0 0 0 orbit 1", false, {}},
      {"-1 0 0 0 zoom 1 zoom 2", false, {}},
      {"-1 0 0 0 spin 3", false, {}},
      {"-1 0 0 0 orbit 1 2 3", false, {}},
      {"-1 0 0 0 zoom 40000", false, {}},
      {"-1 0 0 0 orbit1 2 3", false, {}},
      {"-1 0 0 zoom 2", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string script = folder + "/script.txt";
    FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "# a comment\n%s\n", c.line);
    std::fclose(f);
    char error[1024] = "";
    ASSERT_EQ(LoadInputScript(script.c_str(), error, sizeof error), c.valid) << error;
    if (!c.valid) {
      EXPECT_NE(std::strstr(error, "script.txt:2: "), nullptr) << error;
      continue;
    }
    LoopInput in;
    bool last = false;
    ReadLoopInput(&in, &last);
    EXPECT_EQ(std::memcmp(&in.moves, &c.moves, sizeof in.moves), 0);
    ResetHarness();
  }
}

// A record writes the four numbers as before, and only the moves that are
// not zero; it reads back to the same input.
TEST_F(ViewControls, RecordsWriteMovesOnlyWhenThereAreAny) {
  const std::string path = folder + "/record.txt";
  char error[1024] = "";
  ASSERT_TRUE(OpenInputRecord(path.c_str(), error, sizeof error)) << error;
  LoopInput lines[] = {{-1, 0, 0, 0}, {65, 3, -2, 1}, {-1, 0, 0, 0}, {-1, 0, 0, 1}};
  lines[2].moves.orbitYaw = 5;
  lines[3].moves = {0, 0, -8, 0, 0};
  LoopInput both = {-1, 1, 1, 0};
  both.moves = {0, -7, 0, 3, 0};
  for (const LoopInput& in : lines) RecordLoopInput(in);
  RecordLoopInput(both);
  ASSERT_TRUE(CloseInputRecord(error, sizeof error)) << error;
  const std::string text = ReadWhole(path);
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "-1 0 0 0\n65 3 -2 1\n-1 0 0 0 orbit 5 0\n-1 0 0 1 zoom -8\n-1 1 1 0 orbit 0 -7 pan 3 0\n");
  ASSERT_TRUE(LoadInputScript(path.c_str(), error, sizeof error)) << error;
  for (const LoopInput& expected : {lines[0], lines[1], lines[2], lines[3], both}) {
    LoopInput in;
    bool last = false;
    ReadLoopInput(&in, &last);
    EXPECT_EQ(in.key, expected.key);
    EXPECT_EQ(in.dx, expected.dx);
    EXPECT_EQ(in.buttons, expected.buttons);
    EXPECT_EQ(std::memcmp(&in.moves, &expected.moves, sizeof in.moves), 0);
  }
}

// A window's gestures in display pixels and notches come out in whole
// loop units, the fractions carried to the next iteration, so slow drags
// on a large window still move.
TEST_F(ViewControls, GesturesKeepTheirFractions) {
  int yaw, pitch, zoom, panX, panY, total[5] = {};
  for (int k = 0; k < 10; ++k) {
    AddOrbitDrag(0.375, -0.125);  // 1.5 and -0.5 units an iteration
    AddZoomNotches(0.0625);       // 0.5 steps
    AddPanDrag(-0.25, 0.5);
    TakeViewMoves(&yaw, &pitch, &zoom, &panX, &panY);
    const int got[5] = {yaw, pitch, zoom, panX, panY};
    for (int i = 0; i < 5; ++i) total[i] += got[i];
  }
  EXPECT_EQ(total[0], 15);
  EXPECT_EQ(total[1], -5);
  EXPECT_EQ(total[2], 5);
  EXPECT_EQ(total[3], -2);  // -2.5: whole units towards zero, -0.5 still to come
  EXPECT_EQ(total[4], 5);
  // A burst beyond one iteration's range is cut to it, not carried on.
  AddOrbitDrag(1e6, 0);
  TakeViewMoves(&yaw, &pitch, &zoom, &panX, &panY);
  EXPECT_EQ(yaw, 32767);
  TakeViewMoves(&yaw, &pitch, &zoom, &panX, &panY);
  EXPECT_EQ(yaw, 0);
}

}  // namespace
