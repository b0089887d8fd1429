// Animated GIF output: the writer's frames decode (with giflib) to the exact
// pixels and palettes given, the capture's delays follow the loop's clock,
// and a viewer run's GIF holds the same frames as its dumps.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/gif_capture.h"
#include "app/platform/clock.h"
#include "files/image_output.h"
#include "formats/gif_write.h"
#include "formats/png_write.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace {

// Writes GIFs in three ways and reads them back through giflib to compare with what went in.
// Decode is the shared reader: it takes files built directly with GifBegin, GifAddFrame and
// GifFinish, files made between StartGifCapture and FinishGifCapture, and files written by a
// viewer run as a child process. The capture tests swap the clock for FakeClock, which returns the
// shared fakeNow, so fakeNow has to be set before a frame is presented or the capture ended.
// Scratch folders keep the output apart, so their listings can show that nothing extra was left
// behind.
constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;
using Frame = std::vector<uint8_t>;
using Levels = std::vector<uint8_t>;  // 768 6-bit levels

// What a viewer shows of a GIF: each frame composited over the one before,
// its palette as 8-bit colours and its delay.
struct Decoded {
  // Each entry is a whole canvas of palette indices, even where the file stores only a smaller
  // rectangle, so it compares directly with a source frame or a dump.
  std::vector<Frame> frames;
  std::vector<std::vector<uint8_t>> colours;  // 768 bytes each
  // In hundredths of a second, the unit of a GIF's control block.
  std::vector<int> delays;
  // Every pixel shows the colour its index has in the frame's palette; a
  // pixel kept from an earlier frame keeps the colour it was drawn in.
  std::vector<bool> trueColours;
  bool loopsForever = false;
};

// Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. After a
// failure it returns what it has so far, so callers that index the result assert the frame count
// first.
Decoded Decode(const std::string& path, int width = W, int height = H) {
  Decoded d;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  EXPECT_NE(gif, nullptr) << GifErrorString(code);
  if (!gif) return d;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, width);
  EXPECT_EQ(gif->SHeight, height);
  // The canvas and its row stride come from the expected size. A file of another size would be
  // composited at wrong offsets, so it gives no frames at all.
  if (gif->SWidth != width || gif->SHeight != height) {
    DGifCloseFile(gif, &code);
    return d;
  }
  Frame canvas(static_cast<size_t>(width) * height, 0);
  std::vector<GifColorType> shown(canvas.size(), GifColorType{0, 0, 0});
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& r = image.ImageDesc;
    // A frame's own palette takes precedence over the file's global one, as the GIF format has it.
    const ColorMapObject* map = r.ColorMap ? r.ColorMap : gif->SColorMap;
    EXPECT_EQ(map ? map->ColorCount : 0, 256);
    // Pixels may hold any byte value, so a shorter palette could be indexed past its end. Leaving
    // before the first push_back keeps the frames, colours and delays the same length.
    if (!map || map->ColorCount != 256) break;
    for (int y = 0; y < r.Height; ++y)
      for (int x = 0; x < r.Width; ++x) {
        // The rectangle's pixels are placed by its offset: with Left 5 and Top 5, its first pixel
        // lands at 5 * width + 5. Pixels outside it keep the earlier frame's index.
        const size_t at = static_cast<size_t>(r.Top + y) * width + static_cast<size_t>(r.Left + x);
        canvas[at] = image.RasterBits[y * r.Width + x];
        shown[at] = map->Colors[canvas[at]];
      }
    d.frames.push_back(canvas);
    std::vector<uint8_t> colours;
    for (int c = 0; c < map->ColorCount; ++c)
      colours.insert(colours.end(), {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    d.colours.push_back(colours);
    // Catches a writer that skips pixels because their indices did not change although the palette
    // did. The canvas would still match, but shown holds the old colour and differs from the new
    // palette's.
    bool trueColours = true;
    for (size_t p = 0; p < canvas.size(); ++p)
      trueColours &= std::memcmp(&shown[p], &map->Colors[canvas[p]], sizeof shown[p]) == 0;
    d.trueColours.push_back(trueColours);
    GraphicsControlBlock control{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    // The compositing above never clears the canvas between frames, which is right only for this
    // disposal mode.
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    d.delays.push_back(control.DelayTime);
    // giflib attaches the blocks before an image to that image and stores a data sub-block as a
    // block of its own, so the loop looks at neighbouring pairs of frame 0 only.
    for (int e = 0; i == 0 && e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& app = image.ExtensionBlocks[e];
      const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
      // The sub-block is a 1 and then a 16-bit loop count, low byte first; count 0 means repeat
      // without end.
      d.loopsForever |= app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
                        std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && sub.ByteCount == 3 &&
                        sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
    }
  }
  DGifCloseFile(gif, &code);
  return d;
}

// Gives the 8-bit palette the file should hold for 6-bit levels: 32 becomes 130 and 63 becomes
// 255.
std::vector<uint8_t> Widened(const Levels& levels) {
  std::vector<uint8_t> colours;
  for (uint8_t v : levels) colours.push_back(WidenLevel(v));
  return colours;
}

// Noise has few repeated runs, so a frame of it uses up the 4096 codes of GIF's LZW compression
// and makes the encoder start its table again or go on with a full one.
Frame RandomFrame(std::mt19937& random) {
  Frame f(static_cast<size_t>(W) * H);
  for (uint8_t& p : f) p = static_cast<uint8_t>(random());
  return f;
}

Levels RandomLevels(std::mt19937& random) {
  Levels l(768);
  for (uint8_t& v : l) v = static_cast<uint8_t>(random() % 64);
  return l;
}

// One GifAddFrame call, and also what the decoded frame must show.
struct Step {
  Frame pixels;
  Levels levels;
  int delay;
};

TEST(GifWrite, FramesDecodeToTheirExactPixelsPalettesAndDelays) {
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(12);
  const Levels grey = [] {
    Levels l(768);
    // Entries 64 apart share a grey: 1, 65, 129 and 193 all have level 1. A writer that merged
    // equal colours would change indices and fail the pixel comparison.
    for (int i = 0; i < 768; ++i) l[i] = static_cast<uint8_t>((i / 3) % 64);
    return l;
  }();
  const Levels other = RandomLevels(random);
  const Frame first = RandomFrame(random);
  auto changed = [&](std::initializer_list<std::pair<int, int>> pixels) {
    Frame f = first;
    // The XOR with a nonzero value makes the pixel differ from first for certain. Changes are made
    // to first, not to the step before, so going from one changed frame to the next also restores
    // the earlier pixels.
    for (auto [x, y] : pixels) f[static_cast<size_t>(y) * W + x] ^= 0x5A;
    return f;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Repeated frames still count as frames, since dropping one would lose its delay, and a delay of
  // 0 must come back as 0. The palette case keeps the same indices while their colours change.
  const std::vector<Case> cases = {
      {"one frame", {{first, grey, 2}}},
      {"unchanged frames", {{first, grey, 2}, {first, grey, 3}, {first, grey, 0}}},
      {"changes at the corners and inside",
       {{first, grey, 2},
        {changed({{0, 0}}), grey, 2},
        {changed({{W - 1, H - 1}}), grey, 2},
        {changed({{W - 1, 0}, {0, H - 1}}), grey, 2},
        {changed({{100, 50}, {101, 120}}), grey, GIF_MAX_DELAY}}},
      {"palette changes and back",
       {{first, grey, 2}, {first, other, 2}, {changed({{5, 5}}), other, 2}, {first, grey, 2}}},
      {"every frame new", {{RandomFrame(random), other, 4}, {RandomFrame(random), grey, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    char error[256] = "";
    GifAnimation* gif = GifBegin(W, H, error, sizeof error);
    ASSERT_NE(gif, nullptr) << error;
    for (const Step& s : c.steps)
      ASSERT_TRUE(GifAddFrame(gif, s.pixels.data(), s.levels.data(), s.delay, error, sizeof error)) << error;
    ASSERT_TRUE(GifFinish(gif, (dir / "a.gif").c_str(), error, sizeof error)) << error;
    // A temporary file left beside the result would show up in this listing.
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"a.gif"});
    Decoded d = Decode(dir / "a.gif");
    ASSERT_EQ(d.frames.size(), c.steps.size());
    EXPECT_TRUE(d.loopsForever);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(d.frames[i] == c.steps[i].pixels);
      EXPECT_TRUE(d.trueColours[i]);
      EXPECT_EQ(d.colours[i], Widened(c.steps[i].levels));
      EXPECT_EQ(d.delays[i], c.steps[i].delay);
    }
  }
}

TEST(GifWrite, FailuresLeaveNoFile) {
  ScratchDir dir;
  char error[256] = "";
  const Frame frame(static_cast<size_t>(W) * H, 1);
  const Levels levels(768, 10);
  GifAnimation* empty = GifBegin(W, H, error, sizeof error);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(GifFinish(empty, (dir / "empty.gif").c_str(), error, sizeof error));
  EXPECT_NE(std::strstr(error, "empty.gif: no frames"), nullptr) << error;
  // A folder in the way: the rename fails and the temporary file goes.
  std::filesystem::create_directory(dir.path / "taken.gif");
  GifAnimation* gif = GifBegin(W, H, error, sizeof error);
  ASSERT_TRUE(GifAddFrame(gif, frame.data(), levels.data(), 2, error, sizeof error));
  EXPECT_FALSE(GifFinish(gif, (dir / "taken.gif").c_str(), error, sizeof error));
  EXPECT_NE(std::strstr(error, "taken.gif"), nullptr) << error;
  // This covers both failures: neither empty.gif nor a temporary file is there, only the folder
  // made above.
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"taken.gif"});
}

// The encoder writes to any sink: a buffer gets the bytes a file gets, and
// a sink that refuses makes the end fail.
TEST(GifWrite, SinkGetsTheFileBytesAndMayRefuse) {
  ScratchDir dir;
  char error[256] = "";
  const Frame frame(static_cast<size_t>(W) * H, 3);
  const Levels levels(768, 20);
  // Each ending gets an animation of its own, built from the same frame, so the outputs can be
  // compared byte for byte.
  auto encoded = [&]() {
    GifAnimation* gif = GifBegin(W, H, error, sizeof error);
    EXPECT_TRUE(GifAddFrame(gif, frame.data(), levels.data(), 2, error, sizeof error)) << error;
    return gif;
  };
  std::vector<uint8_t> bytes;
  // Appending makes the result independent of how many pieces the encoder delivers. The return
  // value tells it whether the piece was taken.
  auto append = [](void* into, const void* data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(into);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return true;
  };
  ASSERT_TRUE(GifEnd(encoded(), append, &bytes, error, sizeof error)) << error;
  ASSERT_TRUE(GifFinish(encoded(), (dir / "a.gif").c_str(), error, sizeof error)) << error;
  EXPECT_EQ(bytes, ReadBytes(dir / "a.gif"));
  auto refuse = [](void*, const void*, size_t) { return false; };
  EXPECT_FALSE(GifEnd(encoded(), refuse, nullptr, error, sizeof error));
}

// Nanoseconds, as the MS factor in the test below shows.
int64_t fakeNow = 0;
int64_t FakeClock() { return fakeNow; }

// In a window each frame lasts until the next one is presented, rounded to
// centiseconds on the running total so no time is lost, but never less than
// the shortest delay; the last lasts until the capture ends. Headless runs
// use 1/50 s whatever the clock says.
class GifCapture : public FreshState {};

TEST_F(GifCapture, DelaysFollowTheLoopClockInAWindow) {
  constexpr int64_t MS = 1000000;
  struct Case {
    const char* name;
    bool fixedRate;
    // One more entry than there are delays: {0, 33, 66, 100, 133} is four frames and the end.
    std::vector<int64_t> presentedMs;  // frame times, then the end of the capture
    std::vector<int> delays;
  };
  // In the uneven case the running totals 3.3, 6.6, 10 and 13.3 round to 3, 7, 10 and 13, whose
  // differences are 3, 4, 3, 3. In the fast case three minimum delays reach 6, so the last frame
  // gets 10 - 6 = 4. After the long stall, the time beyond GIF_MAX_DELAY is dropped and not added
  // to the next frame.
  const std::vector<Case> cases = {
      {"steady 25 fps", false, {1000, 1040, 1080, 1120}, {4, 4, 4}},
      {"uneven, rounded on the total", false, {0, 33, 66, 100, 133}, {3, 4, 3, 3}},
      {"faster than 50 fps catches up later", false, {0, 5, 10, 15, 100}, {2, 2, 2, 4}},
      {"a long stall", false, {0, 700000, 700010}, {GIF_MAX_DELAY, 2}},
      {"headless", true, {0, 1, 2, 900}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetClockSource(FakeClock);
    ScratchDir dir;
    char error[256] = "";
    ASSERT_TRUE(StartGifCapture((dir / "run.gif").c_str(), c.fixedRate, error, sizeof error)) << error;
    Frame frame(static_cast<size_t>(W) * H, 0);
    for (size_t i = 0; i + 1 < c.presentedMs.size(); ++i) {
      fakeNow = c.presentedMs[i] * MS;
      // Alters one more pixel each time, so no two frames in a row are the same.
      frame[i] = 7;
      CaptureGifFrame(frame.data());
    }
    // Ends the last frame's display time, so it has to be set before FinishGifCapture.
    fakeNow = c.presentedMs.back() * MS;
    ASSERT_TRUE(FinishGifCapture(error, sizeof error)) << error;
    SetClockSource(nullptr);
    EXPECT_EQ(Decode(dir / "run.gif").delays, c.delays);
  }
}

TEST_F(GifCapture, StartRefusesAFolderThatCannotBeWritten) {
  ScratchDir dir;
  char error[256] = "";
  EXPECT_FALSE(StartGifCapture((dir / "missing/run.gif").c_str(), true, error, sizeof error));
  EXPECT_NE(std::strstr(error, "missing/run.gif: cannot create"), nullptr) << error;
  // The refused start must leave no capture active, so finishing succeeds without writing.
  EXPECT_TRUE(FinishGifCapture(error, sizeof error)) << "no capture, nothing to write";
}

// The whole viewer: a scripted headless run with frame dumps and a GIF.
TEST(GifRun, ViewerRunGifHoldsTheDumpedFrames) {
  ScratchDir dir;
  std::string script = "# turn, tilt with the button, move the camera, select the head and turn it\n";
  // Six of these lines and the four below give ten frames, one per line; the # line gives none.
  for (int i = 0; i < 6; ++i) script += "-1 40 0 0\n";
  script += "-1 0 30 1\n56 0 0 0\n66 0 0 0\n-1 -20 16 0\n";
  WriteFile(dir.path / "script.txt", script);
  RunResult r = RunProcess({VIEWER_PATH, "--headless", "-C", SAMPLE_DIR, "--script", dir / "script.txt",
                            "--dump", dir / "frames", "--gif", dir / "run.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> dumps = ListDir(dir.path / "frames");
  ASSERT_EQ(dumps.size(), 10u);
  Decoded d = Decode(dir / "run.gif");
  ASSERT_EQ(d.frames.size(), dumps.size());
  const std::vector<uint8_t> colours = Widened(ReadBytes(std::string(SAMPLE_DIR) + "/bitmap.pal"));
  // Pairing by position relies on ListDir returning the dumps in frame order.
  for (size_t i = 0; i < dumps.size(); ++i) {
    SCOPED_TRACE(dumps[i]);
    EXPECT_TRUE(d.frames[i] == ReadBytes(dir.path / "frames" / dumps[i]));
    EXPECT_TRUE(d.trueColours[i]);
    EXPECT_EQ(d.colours[i], colours);
    EXPECT_EQ(d.delays[i], GIF_HEADLESS_DELAY);
  }
  EXPECT_TRUE(d.loopsForever);
}

TEST(GifRun, ViewerReportsAGifItCannotWrite) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path / "taken.gif");
  struct Case {
    std::string gif, message;
  };
  for (const Case& c :
       {Case{dir / "missing/run.gif",
             "/missing/run.gif: cannot create a temporary file beside it: No such file or directory"},
        Case{dir / "taken.gif", "/taken.gif: is a folder"}}) {
    SCOPED_TRACE(c.gif);
    RunResult r = RunProcess({VIEWER_PATH, "--headless", "-C", SAMPLE_DIR, "--frames", "3", "--gif", c.gif});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // rfind from position 0 finds the text only at the very start, so this checks the prefix.
    EXPECT_EQ(r.err.rfind("viewer: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"taken.gif"});
}

// A turn's GIF: its frames are the turn's, in the pictures' shape, and play
// in the turn's time, looping.
TEST(GifRun, TurntableGifLoopsInTheTurnTime) {
  ScratchDir dir;
  RunResult r = RunProcess({VIEWER_PATH, "--headless", "-C", SAMPLE_DIR, "--turntable", "12", "--dump",
                            dir / "frames", "--gif", dir / "turn.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> dumps = ListDir(dir.path / "frames");
  Decoded d = Decode(dir / "turn.gif");
  ASSERT_EQ(d.frames.size(), 12u);
  ASSERT_EQ(dumps.size(), 12u);
  int total = 0;
  for (size_t i = 0; i < dumps.size(); ++i) {
    EXPECT_TRUE(d.frames[i] == ReadBytes(dir.path / "frames" / dumps[i])) << dumps[i];
    total += d.delays[i];
  }
  // 400 / 12 is not a whole number, so the frames cannot all have the same delay. Only the sum is
  // fixed here, which shows that rounding loses no time.
  EXPECT_EQ(total, 400) << "four seconds a turn by default";
  EXPECT_TRUE(d.loopsForever);

  r = RunProcess({VIEWER_PATH, "--headless", "-C", SAMPLE_DIR, "--turntable", "12", "--turn-seconds", "1.5",
                  "--scale", "2", "--gif", dir / "big.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  Decoded big = Decode(dir / "big.gif", 640, 480);
  ASSERT_EQ(big.frames.size(), 12u);
  total = 0;
  for (size_t i = 0; i < big.frames.size(); ++i) {
    total += big.delays[i];
    // Counting the wrong pixels gives one failure per bad frame and not up to 307200 of them.
    int wrong = 0;
    // Each column is doubled and the 200 rows are stretched to 480 by sampling at row centres.
    // Output rows 0 and 1 show source row 0, rows 2 to 4 show row 1, and row 479 gives 959 * 200 /
    // 960 = 199, the last. The source is the first run's frame, so the turn time must not alter
    // the picture.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        wrong += big.frames[i][static_cast<size_t>(y) * 640 + x] !=
                 d.frames[i][((2 * y + 1) * 200 / 960) * W + x / 2];
    EXPECT_EQ(wrong, 0) << "frame " << i;
  }
  EXPECT_EQ(total, 150);
}

}  // namespace
