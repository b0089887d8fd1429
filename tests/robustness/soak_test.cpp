// A long headless run: 100,000 frames of seeded random keys and mouse on the
// sample world (the test world when the sample is not built). The run must
// end normally, print nothing on standard error, and peak at the same memory
// as a run of 10,000 frames on the same script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;

constexpr int SOAK_FRAMES = 100000;
constexpr int SHORT_FRAMES = 10000;
constexpr uint64_t SEED = 0x50A6;
constexpr int RUN_TIMEOUT = 1500;
// Peak memory may differ by a few pages between runs; growth per frame would
// show as megabytes over 90,000 more frames.
constexpr long RSS_SLACK_KB = 1024;

// One line per loop iteration: idle stretches with mouse motion, a camera
// key held long enough to wrap the camera and then its opposite for as long
// (so the camera comes back to the figure), object selections, any other
// key code, and the mouse at its limits. Escape never comes: the script
// ends the run.
std::string RandomScript(uint64_t seed, int lines) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(rng); };
  static const char cameraKeys[] = "234689";
  static const char oppositeKeys[] = "894623";
  std::string out = "# soak script, seed " + std::to_string(seed) + "\n";
  auto add = [&](long code, long dx, long dy, long buttons) {
    char line[64];
    std::snprintf(line, sizeof line, "%ld %ld %ld %ld\n", code, dx, dy, buttons);
    out += line;
  };
  int written = 0;
  while (written < lines) {
    const int kind = static_cast<int>(uniform(0, 9));
    // A camera key is mostly tapped; one hold in ten goes far enough to wrap.
    const long held = uniform(0, 9) == 0 ? uniform(700, 2000) : uniform(1, 30);
    const int run = static_cast<int>(kind == 0 ? held : uniform(1, 200));
    const int axis = static_cast<int>(uniform(0, 5));
    for (int i = 0; i < run && written < lines; ++i, ++written) {
      switch (kind) {
        case 0:
          add(cameraKeys[axis], 0, 0, 0);
          break;  // held: there, and back below
        case 1:
          add(uniform(0, 1) ? 'a' + uniform(0, 13) : 'A' + uniform(0, 25), 0, 0, 0);
          break;
        case 2: {  // any key code but Escape, extended-key zeros included
          const long code = uniform(0, 255);
          add(code == 27 ? 0 : code, 0, 0, 0);
          break;
        }
        case 3:  // the mouse at its limits, any buttons
          add(-1, uniform(0, 1) ? 32767 : -32768, uniform(-32768, 32767), uniform(0, 0xFFFFFFFFl));
          break;
        default:
          add(-1, uniform(-40, 40), uniform(-40, 40), uniform(0, 3));
          break;  // turning
      }
    }
    if (kind == 0) {
      for (int i = 0; i < run && written < lines; ++i, ++written) add(oppositeKeys[axis], 0, 0, 0);
    }
  }
  return out;
}

TEST(Soak, HundredThousandRandomFramesWithoutErrorOrGrowth) {
  ScratchDir scratch;
  fs::path world = SAMPLE_DIR;
  if (world.empty() || !fs::exists(world / "world.wdb")) {
    world = scratch.path / "world";
    std::string error;
    ASSERT_TRUE(WriteTestWorld(world.string(), &error)) << error;
  }
  const fs::path script = scratch.path / "soak.txt";
  WriteFile(script, RandomScript(SEED, SOAK_FRAMES));

  const RunResult shortRun = RunProcess(
      {VIEWER_PATH, "--headless", "--script", script.string(), "--frames", std::to_string(SHORT_FRAMES)},
      world, RUN_TIMEOUT);
  ASSERT_FALSE(shortRun.timedOut);
  ASSERT_EQ(shortRun.status, 0) << shortRun.err;
  EXPECT_EQ(shortRun.err, "");

  const RunResult longRun =
      RunProcess({VIEWER_PATH, "--headless", "--script", script.string(), "--benchmark"}, world, RUN_TIMEOUT);
  ASSERT_FALSE(longRun.timedOut);
  ASSERT_EQ(longRun.status, 0) << longRun.err;
  EXPECT_EQ(longRun.err, "");
  const std::string expected = "benchmark: " + std::to_string(SOAK_FRAMES) + " frames in ";
  EXPECT_NE(longRun.out.find(expected), std::string::npos) << longRun.out.substr(longRun.out.size() - 200);
  EXPECT_LE(longRun.maxRssKb, shortRun.maxRssKb + RSS_SLACK_KB)
      << "peak memory of " << SHORT_FRAMES << " frames: " << shortRun.maxRssKb << " kB, of " << SOAK_FRAMES
      << " frames: " << longRun.maxRssKb << " kB";
  std::printf("peak memory: %ld kB after %d frames, %ld kB after %d frames\n", shortRun.maxRssKb,
              SHORT_FRAMES, longRun.maxRssKb, SOAK_FRAMES);
  const size_t at = longRun.out.rfind("benchmark: ");
  if (at != std::string::npos) std::printf("%s", longRun.out.c_str() + at);
}

}  // namespace
