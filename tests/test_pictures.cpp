// Saved pictures in the window's shape (--scale, --square-pixels), without
// the status lines (--status off), and the turntable's frames.
#include <gtest/gtest.h>
#include <png.h>

#include <set>
#include <string>
#include <vector>

#include "app/turntable.h"
#include "formats/picture_shape.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 3 bytes a pixel
  const uint8_t* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

Rgb ReadPng(const std::string& path) {
  Rgb rgb;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return rgb;
  }
  image.format = PNG_FORMAT_RGB;
  rgb.pixels.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr)) << image.message;
  rgb.width = static_cast<int>(image.width);
  rgb.height = static_cast<int>(image.height);
  return rgb;
}

RunResult RunSample(std::vector<std::string> args) {
  args.insert(args.begin(), {VIEWER_PATH, "--headless", "-C", SAMPLE_DIR});
  return RunProcess(args);
}

// Each picture pixel shows the frame's pixel nearest to its centre's place
// in the frame, in both shapes.
TEST(Pictures, ScaledScreenshotIsTheFrameScaledByNearestNeighbourInTheWindowShape) {
  // Without the status text: its rate line shows each run's own speed.
  ScratchDir dir;
  ASSERT_EQ(RunSample({"--frames", "2", "--status", "off", "--screenshot", dir / "plain.png"}).status, 0);
  const Rgb plain = ReadPng(dir / "plain.png");
  ASSERT_EQ(plain.width, 320);
  ASSERT_EQ(plain.height, 200);
  struct Case {
    std::vector<std::string> options;
    int width, height;
  };
  for (const Case& c : {Case{{"--scale", "1"}, 320, 240}, Case{{"--scale", "3"}, 960, 720},
                        Case{{"--scale", "2", "--square-pixels"}, 640, 400}}) {
    std::vector<std::string> args = {"--frames", "2", "--status", "off", "--screenshot", dir / "scaled.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    ASSERT_EQ(RunSample(args).status, 0);
    const Rgb scaled = ReadPng(dir / "scaled.png");
    ASSERT_EQ(scaled.width, c.width);
    ASSERT_EQ(scaled.height, c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // The centre of picture pixel (x, y) lies in frame pixel
        // ((x + 0.5) 320 / width, (y + 0.5) 200 / height).
        const int fx = (2 * x + 1) * 320 / (2 * c.width), fy = (2 * y + 1) * 200 / (2 * c.height);
        wrong += std::memcmp(scaled.At(x, y), plain.At(fx, fy), 3) != 0;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Pictures, EveryFrameRowShowsInAsManyPictureRowsAsItsShare) {
  // 4:3: each frame row is 1.2 x scale picture rows high, rounded either
  // way, in order; square pixels: exactly scale rows.
  for (int scale : {1, 2, 3, 5, MAX_PICTURE_SCALE}) {
    for (bool square : {false, true}) {
      const PictureShape shape{scale, square};
      const int height = PictureHeight(shape);
      ASSERT_EQ(height, (square ? 200 : 240) * scale);
      std::vector<int> rows(200, 0);
      for (int y = 0; y < height; ++y) {
        const int row = PictureSourceRow(shape, y);
        ASSERT_TRUE(row >= 0 && row < 200 && (y == 0 || row >= PictureSourceRow(shape, y - 1)));
        ++rows[row];
      }
      for (int r = 0; r < 200; ++r) {
        EXPECT_GE(rows[r] * 200, height - 200) << scale << " row " << r;
        EXPECT_LE(rows[r] * 200, height + 200) << scale << " row " << r;
        if (square) {
          EXPECT_EQ(rows[r], scale);
        }
      }
    }
  }
}

// --status off: the picture is the bare scene; the dumps keep the status
// lines, and the rate line never was in them.
TEST(Pictures, StatusOffLeavesTheTextOutOfPicturesNotOutOfDumps) {
  ScratchDir dir;
  ASSERT_EQ(RunSample({"--frames", "3", "--screenshot", dir / "on.png", "--dump", dir / "on"}).status, 0);
  ASSERT_EQ(
      RunSample({"--frames", "3", "--status", "off", "--screenshot", dir / "off.png", "--dump", dir / "off"})
          .status,
      0);
  for (const std::string& frame : ListDir(dir.path / "on"))
    EXPECT_EQ(ReadBytes(dir.path / "on" / frame), ReadBytes(dir.path / "off" / frame)) << frame;
  const Rgb on = ReadPng(dir / "on.png"), off = ReadPng(dir / "off.png");
  ASSERT_EQ(off.width, 320);
  ASSERT_EQ(off.height, 200);
  // The text rows: the polygon count (0..7), the rate line (40..47), the
  // camera and focus lines (182..197).
  const auto textRow = [](int y) { return y < 8 || (y >= 40 && y < 48) || (y >= 182 && y < 198); };
  std::set<int> differing;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (std::memcmp(on.At(x, y), off.At(x, y), 3) != 0) differing.insert(y);
  for (int y : differing) EXPECT_TRUE(textRow(y)) << "row " << y;
  for (int y : {0, 40, 182, 190}) EXPECT_TRUE(differing.count(y + 3)) << "text at row " << y;
}

TEST(Turntable, AngleMakesOneTurnAndComesBack) {
  for (long frames : {1L, 3L, 8L, 1000L, 4096L, MAX_TURNTABLE_FRAMES}) {
    for (int start : {0, 700, 1023}) {
      SCOPED_TRACE(std::to_string(frames) + " frames from " + std::to_string(start));
      EXPECT_EQ(TurntableAngle(start, 0, frames), start);
      EXPECT_EQ(TurntableAngle(start, frames, frames), start) << "frame N is frame 0";
      long turned = 0;
      for (long k = 1; k <= frames; ++k)
        turned += (TurntableAngle(start, k, frames) - TurntableAngle(start, k - 1, frames) + 1024) & 1023;
      EXPECT_EQ(turned, frames == 1 ? 0 : 1024) << "one turn, never backwards";
    }
  }
}

// Every GIF of a turn plays in the turn's time, each frame at least 2 cs,
// keeping evenly spaced frames when there are more than the time holds.
TEST(Turntable, GifDelaysFillTheTurnTime) {
  struct Case {
    long frames;
    int turnCs;
  };
  for (const Case& c : {Case{60, 400}, Case{7, 400}, Case{1, 400}, Case{200, 400}, Case{201, 400},
                        Case{1000, 400}, Case{3, 5}, Case{90, 250}, Case{100000, 60000}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames in " + std::to_string(c.turnCs) + " cs");
    long total = 0, kept = 0, lastKept = -1, minGap = c.frames, maxGap = 0;
    for (long k = 0; k < c.frames; ++k) {
      const int delay = TurnFrameDelay(k, c.frames, c.turnCs);
      if (delay == 0) continue;
      EXPECT_GE(delay, 2) << "frame " << k;
      total += delay;
      if (lastKept >= 0) {
        minGap = std::min(minGap, k - lastKept);
        maxGap = std::max(maxGap, k - lastKept);
      }
      lastKept = k;
      ++kept;
    }
    EXPECT_EQ(TurnFrameDelay(0, c.frames, c.turnCs) > 0, true);
    EXPECT_EQ(total, c.turnCs);
    EXPECT_EQ(kept, std::max(1L, std::min(c.frames, static_cast<long>(c.turnCs / 2))));
    if (kept > 1) {
      EXPECT_LE(maxGap - minGap, 1);
    }
  }
}

// N frames, and the turn of 2N frames passes through the same poses.
TEST(Turntable, RunMakesNFramesOfOneTurn) {
  ScratchDir dir;
  ASSERT_EQ(RunSample({"--turntable", "6", "--dump", dir / "six"}).status, 0);
  ASSERT_EQ(RunSample({"--turntable", "12", "--dump", dir / "twelve"}).status, 0);
  const std::vector<std::string> six = ListDir(dir.path / "six"), twelve = ListDir(dir.path / "twelve");
  ASSERT_EQ(six.size(), 6u);
  ASSERT_EQ(twelve.size(), 12u);
  std::set<std::vector<uint8_t>> poses;
  for (size_t k = 0; k < six.size(); ++k) {
    const std::vector<uint8_t> frame = ReadBytes(dir.path / "six" / six[k]);
    EXPECT_EQ(frame, ReadBytes(dir.path / "twelve" / twelve[2 * k])) << six[k];
    poses.insert(frame);
  }
  EXPECT_EQ(poses.size(), 6u) << "every frame a new pose";
}

TEST(Turntable, UsageErrors) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--turntable", "0"},
                                               {"--turntable", "4", "--frames", "3"},
                                               {"--turn-seconds", "2"},
                                               {"--turntable", "4", "--turn-seconds", "0.01"},
                                               {"--scale", "17", "--screenshot", "big.png"},
                                               {"--status", "none"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = RunSample(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("viewer: ", 0), 0u) << r.err;
  }
}

}  // namespace
