// Notices and the help: the notice list's order and timing, and what the
// loop draws over the presented display for a host someone looks at,
// never into the frame it rendered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/harness.h"
#include "app/main_loop.h"
#include "app/overlay.h"
#include "app/platform/clock.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/notices.h"
#include "render/render.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "tests/support/fixture.h"
#include "video/font.h"
#include "video/framebuffer.h"

namespace {

std::vector<std::string> Current(int64_t nowNs) {
  const char* texts[NOTICE_COUNT];
  const int n = CurrentNotices(nowNs, texts);
  return std::vector<std::string>(texts, texts + n);
}

using Notices = FreshState;

TEST_F(Notices, OldestFirstReplacedByTheSameTextAndLimitedInNumber) {
  PostNotice("one");
  PostNotice("object %d selected: %s", 2, "arm.zaf");
  PostNotice("one");  // moves to the end, its time starts again
  EXPECT_EQ(Current(0), (std::vector<std::string>{"object 2 selected: arm.zaf", "one"}));
  for (int i = 0; i < NOTICE_COUNT; ++i) PostNotice("n%d", i);
  std::vector<std::string> expected;
  for (int i = 0; i < NOTICE_COUNT; ++i) expected.push_back("n" + std::to_string(i));
  EXPECT_EQ(Current(0), expected);
  std::string longText(300, 'x');
  PostNotice("%s", longText.c_str());
  EXPECT_EQ(Current(0).back(), std::string(NOTICE_BYTES - 1, 'x'));
}

// A notice lasts NOTICE_NS from the first time it is drawn, however long
// it waited to be drawn (posted while the world loads).
TEST_F(Notices, LastFromTheirFirstDrawing) {
  PostNotice("early");
  const int64_t first = 50 * NOTICE_NS;
  EXPECT_EQ(Current(first).size(), 1u);
  PostNotice("later");
  EXPECT_EQ(Current(first + NOTICE_NS / 2), (std::vector<std::string>{"early", "later"}));
  EXPECT_EQ(Current(first + NOTICE_NS - 1).size(), 2u);
  EXPECT_EQ(Current(first + NOTICE_NS), (std::vector<std::string>{"later"}));
  EXPECT_EQ(Current(first + NOTICE_NS / 2 + NOTICE_NS).size(), 0u);
}

// Display rows y..y+7 as they would be with text drawn opaque at x = 0.
bool RowShows(const uint8_t* frame, int y, const char* text) {
  std::vector<uint8_t> expected(frame, frame + FRAME_BYTES);
  uint8_t* saved = screen;
  screen = expected.data();
  DrawTextOpaque(0, y, OVERLAY_INK, OVERLAY_BACKGROUND, text);
  screen = saved;
  return std::memcmp(expected.data() + y * FRAME_WIDTH, frame + y * FRAME_WIDTH, 8 * FRAME_WIDTH) == 0;
}

TEST_F(Notices, LongNoticesWrapNewestAtTheBottom) {
  std::vector<uint8_t> frame(FRAME_BYTES, 7);
  screen = frame.data();
  const std::string path = "saved shot0001.png in /home/somebody/a/rather/long/folder";
  PostNotice("first");
  PostNotice("%s", path.c_str());
  DrawOverlays(false, 0);
  screen = displayMemory;
  EXPECT_TRUE(RowShows(frame.data(), NOTICE_BOTTOM_ROW - 8, path.substr(0, OVERLAY_COLUMNS).c_str()));
  EXPECT_TRUE(RowShows(frame.data(), NOTICE_BOTTOM_ROW, path.substr(OVERLAY_COLUMNS).c_str()));
  EXPECT_TRUE(RowShows(frame.data(), NOTICE_BOTTOM_ROW - 16, "first"));
  // Nothing else is touched.
  for (int y = 0; y < NOTICE_BOTTOM_ROW - 16; ++y) ASSERT_EQ(frame[y * FRAME_WIDTH + 100], 7) << y;
  EXPECT_EQ(frame[(NOTICE_BOTTOM_ROW + 8) * FRAME_WIDTH], 7);
}

TEST_F(Notices, HelpLinesFitTheDisplay) {
  EXPECT_LE(HELP_TOP_ROW + 8 * helpLineCount, NOTICE_BOTTOM_ROW);
  for (int i = 0; i < helpLineCount; ++i) {
    EXPECT_LE(std::strlen(helpLines[i].keys), 16u) << helpLines[i].keys;
    EXPECT_LE(std::strlen(helpLines[i].action), static_cast<size_t>(OVERLAY_COLUMNS - 18))
        << helpLines[i].action;
  }
}

// A window stand-in: it delivers keys, so the loop draws the overlays.
bool Yes(char*, int) { return true; }
bool OpenFine(const HostOptions&, char*, int) { return true; }
void Nothing() {}
void NoMode(int) {}
const Host windowHost = {"window", true, Yes, OpenFine, Nothing, NoMode, Nothing, nullptr, nullptr, nullptr};

// Equal but for the rate line's rows.
bool SameOutsideRateLine(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    if (y >= 40 && y < 48) continue;
    if (std::memcmp(a.data() + y * FRAME_WIDTH, b.data() + y * FRAME_WIDTH, FRAME_WIDTH) != 0) return false;
  }
  return true;
}

int64_t FrozenClock() { return 5000000000; }

class LoopOverlays : public FreshState {
 protected:
  void SetUp() override {
    FreshState::SetUp();
    CaptureFont();
    SetVideoMode(VIDEO_MODE_13H);
    SetClockSource(FrozenClock);
    const std::string text =
        "camera = 0 0 -500 0 0 0 0\nobjects = 3\nbody.zaf = 0 0 0 0 0 0\n"
        "head.zaf = 0 0 0 0 0 0\nleg.zaf = 0 0 0 0 0 0\n";
    ASSERT_EQ(ParseWorld("mem.wdb", text.c_str(), text.size(), 0), 1) << loadError;
    ASSERT_TRUE(BuildHierarchy());
    ASSERT_TRUE(ReserveFrameTables());
  }

  // Runs the loop over script lines with the given host; returns display
  // memory as the last frame left it, and the back buffer in frame.
  std::vector<uint8_t> Run(const Host* host, const std::vector<std::string>& lines,
                           std::vector<uint8_t>* frame) {
    char path[] = "/tmp/overlay-script-XXXXXX";
    const int fd = mkstemp(path);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    char error[512] = "";
    EXPECT_TRUE(LoadInputScript(path, error, sizeof error)) << error;
    std::remove(path);
    activeHost = host;
    MainLoop();
    activeHost = &hostNone;
    *frame = std::vector<uint8_t>(backBuffer, backBuffer + FRAME_BYTES);
    EXPECT_TRUE(SameOutsideRateLine(std::vector<uint8_t>(displayMemory, displayMemory + FRAME_BYTES), *frame))
        << "an overlay reached display memory";
    return std::vector<uint8_t>(ShownDisplay(), ShownDisplay() + FRAME_BYTES);
  }
};

TEST_F(LoopOverlays, SelectionNoticeIsOnTheDisplayNotInTheFrame) {
  std::vector<uint8_t> frame, headlessFrame;
  const std::vector<uint8_t> shown = Run(&windowHost, {"66 0 0 0", "-1 0 0 0"}, &frame);
  EXPECT_TRUE(RowShows(shown.data(), NOTICE_BOTTOM_ROW, "object 1 selected: head.zaf"));
  ClearNotices();
  const std::vector<uint8_t> headless = Run(&hostNone, {"66 0 0 0", "-1 0 0 0"}, &headlessFrame);
  EXPECT_EQ(frame, headlessFrame) << "the notice reached the rendered frame";
  EXPECT_EQ(headless, std::vector<uint8_t>(displayMemory, displayMemory + FRAME_BYTES))
      << "a headless run shows more than display memory";
  EXPECT_FALSE(SameOutsideRateLine(shown, frame));
}

// F1 (0, then 59) and ? (63) show the help and hide it again; ; alone
// (59) and F5 (0, then 63) do not.
TEST_F(LoopOverlays, HelpKeys) {
  struct Case {
    std::vector<std::string> keys;
    bool help;
  };
  const Case cases[] = {
      {{"0 0 0 0", "59 0 0 0"}, true},
      {{"63 0 0 0"}, true},
      {{"63 0 0 0", "0 0 0 0", "59 0 0 0"}, false},
      {{"59 0 0 0"}, false},
      {{"0 0 0 0", "63 0 0 0"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.keys;
    lines.push_back("-1 0 0 0");
    std::vector<uint8_t> frame;
    const std::vector<uint8_t> shown = Run(&windowHost, lines, &frame);
    std::string keys;
    for (const std::string& k : c.keys) keys += k + "; ";
    EXPECT_EQ(!SameOutsideRateLine(shown, frame), c.help) << keys;
    if (c.help) {
      std::string first(OVERLAY_COLUMNS, ' ');
      EXPECT_FALSE(RowShows(shown.data(), HELP_TOP_ROW, first.c_str())) << "the help box has no text";
    }
  }
}

}  // namespace
