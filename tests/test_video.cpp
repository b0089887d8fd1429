// Frame buffers and the clip window, the palette with its fades on a fake
// clock, the captured font and text, and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "app/platform/clock.h"
#include "app/platform/console.h"
#include "app/platform/display.h"
#include "app/platform/vga.h"
#include "tests/support/fixture.h"
#include "video/font.h"
#include "video/framebuffer.h"
#include "video/line.h"
#include "video/palette.h"

namespace {

class Video : public FreshState {};

// A frame with a guard row on each side, to catch writes past its ends.
struct Scratch {
  // 320 spare bytes stand before and after the frame, so a write one row too high or too low lands
  // in memory the test owns.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(FRAME_BYTES + 2 * 320, 0);
  uint8_t* frame() { return bytes.data() + 320; }
  uint8_t at(int x, int y) { return frame()[y * 320 + x]; }
  bool GuardsClean() const {
    return std::all_of(bytes.begin(), bytes.begin() + 320, [](uint8_t b) { return b == 0; }) &&
           std::all_of(bytes.end() - 320, bytes.end(), [](uint8_t b) { return b == 0; });
  }
};

// A pattern with no zero byte, different for each seed.
void Fill(uint8_t* frame, int seed) {
  // The remainder is 0 to 254 and the added 1 makes it 1 to 255, so a zero found later must come
  // from a clear. Two seeds that differ by one give different bytes at every offset.
  for (int i = 0; i < FRAME_BYTES; ++i) frame[i] = static_cast<uint8_t>(1 + (seed + i * 7 + i / 320) % 255);
}

}  // namespace

TEST_F(Video, RowTable) {
  EXPECT_EQ(rowOffset[0], 0);
  EXPECT_EQ(rowOffset[1], 320);
  EXPECT_EQ(rowOffset[199], 199 * 320);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(rowOffset[y], y * 320);
}

TEST_F(Video, WindowedClearAndPresentTouchExactlyTheWindow) {
  struct Window {
    int minX, maxX, minY, maxY;
  };
  // The right edge is excluded and the bottom row included, so 10, 20, 5, 5 covers x 10 to 19 of
  // row 5. Equal x limits give empty rows, while it takes minY above maxY to give no row.
  const Window windows[] = {
      {0, 320, 0, 199},   // the whole frame, row 199 included
      {10, 20, 5, 5},     // ten bytes of row 5
      {7, 7, 0, 199},     // zero-length rows
      {0, 320, 6, 5},     // no row at all
      {3, 301, 17, 150},  // a general window
  };
  std::vector<uint8_t> before(FRAME_BYTES);
  for (const Window& w : windows) {
    SCOPED_TRACE(testing::Message() << w.minX << ".." << w.maxX << " x " << w.minY << ".." << w.maxY);
    clipMinX = w.minX;
    clipMaxX = w.maxX;
    clipMinY = w.minY;
    clipMaxY = w.maxY;
    // States the window rule independently of the code under test; each of the three operations
    // below is checked against it for every byte of the frame.
    auto inside = [&](int i) {
      int x = i % 320, y = i / 320;
      return x >= w.minX && x < w.maxX && y >= w.minY && y <= w.maxY;
    };

    Fill(backBuffer, 1);
    std::memcpy(before.data(), backBuffer, FRAME_BYTES);
    ClearBackBuffer();
    for (int i = 0; i < FRAME_BYTES; ++i)
      ASSERT_EQ(backBuffer[i], inside(i) ? 0 : before[i]) << "offset " << i;

    Scratch s;
    Fill(s.frame(), 2);
    std::memcpy(before.data(), s.frame(), FRAME_BYTES);
    screen = s.frame();
    ClearScreenWindow();
    for (int i = 0; i < FRAME_BYTES; ++i)
      ASSERT_EQ(s.frame()[i], inside(i) ? 0 : before[i]) << "offset " << i;

    // Source and destination get different patterns, so a copied byte and an untouched one can be
    // told apart everywhere.
    Fill(backBuffer, 3);
    Fill(s.frame(), 4);
    std::memcpy(before.data(), s.frame(), FRAME_BYTES);
    PresentBackBuffer();
    for (int i = 0; i < FRAME_BYTES; ++i)
      ASSERT_EQ(s.frame()[i], inside(i) ? backBuffer[i] : before[i]) << "offset " << i;
    EXPECT_TRUE(s.GuardsClean());
    // The scratch frame dies at the end of this pass, so the screen pointer is moved off it first.
    screen = displayMemory;
  }
}

TEST_F(Video, ClearScreenIgnoresTheWindow) {
  // A window of ten pixels is set so that a clear which honoured it would leave nearly all of the
  // pattern standing.
  clipMinX = 10;
  clipMaxX = 20;
  clipMinY = clipMaxY = 5;
  Scratch s;
  Fill(s.frame(), 9);
  screen = s.frame();
  ClearScreen();
  EXPECT_TRUE(std::all_of(s.frame(), s.frame() + FRAME_BYTES, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(s.GuardsClean());
}

TEST_F(Video, PaletteReachesTheDacAndComesBack) {
  uint8_t block[PALETTE_BYTES], back[PALETTE_BYTES];
  // The DAC takes levels of 0 to 63, hence the remainder. The i / 3 term varies the pattern from
  // entry to entry, so a shift by whole colours is noticed as well.
  for (int i = 0; i < PALETTE_BYTES; ++i) block[i] = static_cast<uint8_t>((i * 5 + i / 3) % 64);
  // A half-finished entry before must not shift the upload.
  PortWrite(PORT_DAC_WRITE_INDEX, 77);
  PortWrite(PORT_DAC_DATA, 1);
  SetPalette(block);
  EXPECT_EQ(std::memcmp(dacLevels, block, PALETTE_BYTES), 0);
  // The same for reading: one component of entry 12 is taken, and ReadPalette must still begin at
  // the first byte of entry 0.
  PortWrite(PORT_DAC_READ_INDEX, 12);
  PortRead(PORT_DAC_DATA);
  // 0xEE is above the highest level of 63, so a byte that was not read back cannot match by
  // chance.
  std::memset(back, 0xEE, sizeof back);
  ReadPalette(back);
  EXPECT_EQ(std::memcmp(back, block, PALETTE_BYTES), 0);
}

namespace {

// A clock that moves half a retrace pulse forward at every read and, at the
// first read after the DAC changed, keeps a copy of it: with one wait per
// fade step each copy is the palette of the step before.
struct FadeClock {
  static inline int64_t now = 0;
  static inline int64_t reads = 0;
  static inline uint32_t seenGeneration = 0;
  static inline std::vector<std::vector<uint8_t>> snapshots;

  static void Start(int64_t at) {
    now = at;
    reads = 0;
    // Taking over the current generation keeps the first read from copying the same palette again.
    // Snapshot 0 is thus the DAC before the fade.
    seenGeneration = dacGeneration;
    snapshots.assign(1, std::vector<uint8_t>(dacLevels, dacLevels + 768));
    SetClockSource(Read);
  }
  static int64_t Read() {
    ++reads;
    // The generation rises with each byte written to the DAC, so a whole upload between two reads
    // still gives one snapshot.
    if (dacGeneration != seenGeneration) {
      seenGeneration = dacGeneration;
      snapshots.emplace_back(dacLevels, dacLevels + 768);
    }
    // A step of half a pulse is short enough that a waiting loop cannot jump over a retrace pulse.
    now += RETRACE_ACTIVE_NS / 2;
    return now;
  }
};

std::vector<uint8_t> Dac() { return std::vector<uint8_t>(dacLevels, dacLevels + 768); }

}  // namespace

TEST_F(Video, FadeInStepsAreFlooredFractionsOfTheTarget) {
  uint8_t target[PALETTE_BYTES], start[PALETTE_BYTES];
  for (int i = 0; i < PALETTE_BYTES; ++i) {
    target[i] = static_cast<uint8_t>(i % 64);
    start[i] = 50;  // the fade starts from black whatever the DAC held
  }
  SetPalette(start);
  FadeClock::Start(RETRACE_PERIOD_NS / 2);
  const uint32_t generation = dacGeneration;
  FadeIn(target, 1);
  auto steps = FadeClock::snapshots;
  // No clock read follows the last upload, so the final palette is not in the snapshots and is
  // added by hand.
  steps.push_back(Dac());
  // The DAC before the fade, then steps 1..64: an upload before the first
  // wait would show up as one copy more.
  ASSERT_EQ(steps.size(), 65u);
  EXPECT_EQ(steps[0], std::vector<uint8_t>(start, start + 768));
  for (int k = 1; k <= 64; ++k) {
    // Integer division floors each level: for a target of 63, step 1 gives 63 / 64 = 0 and step 2
    // gives 126 / 64 = 1.
    for (int i = 0; i < PALETTE_BYTES; ++i)
      ASSERT_EQ(steps[k][i], target[i] * k / 64) << "step " << k << " byte " << i;
  }
  EXPECT_EQ(steps[1][63], 0);  // 63 shows 0 after the first step
  EXPECT_EQ(steps[2][63], 1);
  EXPECT_EQ(steps[64][63], 63);
  EXPECT_EQ(dacGeneration - generation, 64u * 768u);  // exactly 64 uploads
}

TEST_F(Video, FadeOutStepsDownFromTheCurrentColours) {
  uint8_t start[PALETTE_BYTES];
  for (int i = 0; i < PALETTE_BYTES; ++i) start[i] = static_cast<uint8_t>(63 - i % 64);
  SetPalette(start);
  FadeClock::Start(0);
  FadeOut(1);
  auto steps = FadeClock::snapshots;
  steps.push_back(Dac());
  ASSERT_EQ(steps.size(), 65u);
  for (int k = 0; k <= 64; ++k) {
    // FadeOut is given no palette and must scale what the DAC holds. A level of 63 becomes 63 * 63
    // / 64 = 62 after one step and reaches 0 at step 64.
    for (int i = 0; i < PALETTE_BYTES; ++i)
      ASSERT_EQ(steps[k][i], start[i] * (64 - k) / 64) << "step " << k << " byte " << i;
  }
  EXPECT_EQ(steps[1][0], 62);
  EXPECT_EQ(steps[64][0], 0);
}

TEST_F(Video, FadeDelaysCountRetraces) {
  uint8_t target[PALETTE_BYTES];
  for (int i = 0; i < PALETTE_BYTES; ++i) target[i] = 63;
  // Zero and negative delays must not touch the clock at all, yet they still make all 64 uploads
  // and end on the right colours.
  for (int delay : {0, -3}) {
    FadeClock::Start(0);
    const uint32_t generation = dacGeneration;
    FadeIn(target, delay);
    EXPECT_EQ(FadeClock::reads, 0) << "delay " << delay << " waits for nothing";
    EXPECT_EQ(dacGeneration - generation, 64u * 768u);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(target, target + 768));
    FadeClock::Start(0);
    FadeOut(delay);
    EXPECT_EQ(FadeClock::reads, 0);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 0));
  }
  // From just after a retrace pulse, three waits a step end 3 x 64 pulses on.
  FadeClock::Start(RETRACE_ACTIVE_NS / 2);
  FadeIn(target, 3);
  // The division drops the part of the last period already begun, so 64 steps of 3 waits leave the
  // clock in period 192.
  const int64_t periods = FadeClock::now / RETRACE_PERIOD_NS;
  EXPECT_EQ(periods, 192);
}

TEST_F(Video, WaitVerticalRetraceWaitsForTheNextStart) {
  for (int64_t start : {int64_t{0}, RETRACE_ACTIVE_NS - 1, RETRACE_ACTIVE_NS, RETRACE_PERIOD_NS - 10}) {
    SCOPED_TRACE(start);
    // Read moves the clock before it returns, so starting half a pulse early makes the first value
    // seen equal to start.
    FadeClock::Start(start - RETRACE_ACTIVE_NS / 2);
    WaitVerticalRetrace();
    // The last read was the first one inside the next retrace pulse.
    EXPECT_GE(FadeClock::now, RETRACE_PERIOD_NS);
    EXPECT_LT(FadeClock::now, RETRACE_PERIOD_NS + RETRACE_ACTIVE_NS);
  }
}

TEST_F(Video, CapturedFontIsTheConsoleFontAsZeroesAndOnes) {
  // Clears the table so that the glyphs checked below can come from nowhere but this capture.
  std::memset(fontGlyphs, 0, sizeof fontGlyphs);
  CaptureFont();
  EXPECT_EQ(videoMode, VIDEO_MODE_TEXT);
  for (int code = 0; code < 128; ++code) {
    SCOPED_TRACE(code);
    int ink = 0;
    for (int i = 0; i < 64; ++i) {
      ASSERT_LE(fontGlyphs[code][i], 1);
      ink += fontGlyphs[code][i];
    }
    if (code < 32 || code == 127) {
      EXPECT_EQ(ink, 0);
      continue;
    }
    if (code != ' ') {
      EXPECT_GT(ink, 0);
    }
    // The highest bit of a font row is its leftmost pixel, so column 0 is found by shifting right
    // by 7 and column 7 by 0.
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        EXPECT_EQ(fontGlyphs[code][row * 8 + col], (platformFont[code][row] >> (7 - col)) & 1)
            << "row " << row << " col " << col;
  }
}

TEST_F(Video, CaptureGlyphTakesAnyNonZeroPixelAsInk) {
  Scratch s;
  screen = s.frame();
  // The four pixels test the cell edges. For the cell at 4, 3 the first is inside at row 0, column
  // 1; x = 12 is one column too far right, and y = 11 is one row too low.
  s.frame()[rowOffset[3] + 5] = 7;
  s.frame()[rowOffset[10] + 12] = 15;
  s.frame()[rowOffset[10] + 13] = 255;
  s.frame()[rowOffset[11] + 4] = 1;  // outside the cell
  uint8_t glyph[64];
  std::memset(glyph, 0xAA, sizeof glyph);
  CaptureGlyph(4, 3, glyph);  // rows 3..10, columns 4..11
  EXPECT_EQ(glyph[0 * 8 + 1], 1);
  // One 1 and 63 zeros add up to 64, so each byte of the 0xAA filling was replaced and ink of any
  // colour is stored as 1.
  EXPECT_EQ(std::count(glyph, glyph + 64, 1), 1);
  EXPECT_EQ(std::count(glyph, glyph + 64, 0), 63);
  CaptureGlyph(8, 4, glyph);  // rows 4..11, columns 8..15
  EXPECT_EQ(glyph[6 * 8 + 4], 1);
  EXPECT_EQ(glyph[6 * 8 + 5], 1);
  EXPECT_EQ(std::count(glyph, glyph + 64, 1), 2);
  EXPECT_EQ(std::count(glyph, glyph + 64, 0), 62);
}

namespace {

// Draws into a frame filled with a background pattern and returns it.
struct TextFrame {
  Scratch s;
  std::vector<uint8_t> start;
  TextFrame() {
    // The background values 100 to 102 are used by no drawing call in these tests, so each drawn
    // pixel counts as changed.
    for (int i = 0; i < FRAME_BYTES; ++i) s.frame()[i] = static_cast<uint8_t>(100 + i % 3);
    start.assign(s.frame(), s.frame() + FRAME_BYTES);
    // Drawing goes to the TextFrame made last, which is why the tests create a new one for each
    // group of calls instead of returning to an older one.
    screen = s.frame();
  }
  uint8_t at(int x, int y) { return s.at(x, y); }
  bool Unchanged(int x, int y) { return at(x, y) == start[y * 320 + x]; }
  // The cell at (x, y) shows code c: colour on ink, background elsewhere
  // (background < 0: left as it was).
  void ExpectCell(int x, int y, uint8_t code, int colour, int background) {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        const bool ink = fontGlyphs[code][row * 8 + col] == 1;
        const int px = x + col, py = y + row;
        if (ink) {
          EXPECT_EQ(at(px, py), colour) << "code " << int(code) << " at " << px << "," << py;
        } else if (background >= 0) {
          EXPECT_EQ(at(px, py), background) << "code " << int(code) << " at " << px << "," << py;
        } else {
          EXPECT_TRUE(Unchanged(px, py)) << "code " << int(code) << " at " << px << "," << py;
        }
      }
    }
  }
  int ChangedOutside(int x0, int y0, int x1, int y1) {  // [x0, x1) x [y0, y1)
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (!(x >= x0 && x < x1 && y >= y0 && y < y1) && !Unchanged(x, y)) ++n;
    return n;
  }
};

class Text : public Video {
 protected:
  void SetUp() override {
    Video::SetUp();
    // The font must be in fontGlyphs before a test runs, since ExpectCell takes the expected ink
    // from that table. The capture comes before any TextFrame redirects the screen.
    CaptureFont();
  }
};

}  // namespace

TEST_F(Text, DrawTextWritesOnlyInk) {
  TextFrame f;
  DrawText(0, 0, 9, "Ag");
  f.ExpectCell(0, 0, 'A', 9, -1);
  f.ExpectCell(8, 0, 'g', 9, -1);
  EXPECT_EQ(f.ChangedOutside(0, 0, 16, 8), 0);
  EXPECT_TRUE(f.s.GuardsClean());

  TextFrame g;
  DrawText(100, 50, 3, "");
  DrawText(100, 50, 3, " ");
  // Codes 1, 31 and 127 have empty glyphs, so they advance the position without leaving ink.
  DrawText(108, 50, 3, "\x01\x1f\x7f");
  EXPECT_EQ(g.ChangedOutside(0, 0, 0, 0), 0);

  TextFrame h;
  DrawText(40, 192, 200, "x\ny");  // the newline is an empty cell on the same row
  h.ExpectCell(40, 192, 'x', 200, -1);
  h.ExpectCell(56, 192, 'y', 200, -1);
  EXPECT_EQ(h.ChangedOutside(40, 192, 64, 200), 0);
  EXPECT_TRUE(h.s.GuardsClean());
}

TEST_F(Text, DrawTextOpaqueFillsWholeCells) {
  TextFrame f;
  // Three cells from x = 296 end exactly at 320, the right edge of the frame. The space and the
  // newline have no ink, so they appear as solid blocks of background colour 2.
  DrawTextOpaque(312 - 16, 8, 1, 2, "Q \n");
  f.ExpectCell(296, 8, 'Q', 1, 2);
  f.ExpectCell(304, 8, ' ', 1, 2);
  f.ExpectCell(312, 8, '\n', 1, 2);
  EXPECT_EQ(f.ChangedOutside(296, 8, 320, 16), 0);

  TextFrame g;
  // Code 0 ends a C string and cannot be reached through the text calls, so it is drawn as a
  // single character; its cell must be filled with colour 6.
  DrawCharOpaque(0, 0, 5, 6, 0);
  DrawChar(8, 0, 5, 'Z');
  g.ExpectCell(0, 0, 0, 5, 6);
  g.ExpectCell(8, 0, 'Z', 5, -1);
  EXPECT_EQ(g.ChangedOutside(0, 0, 16, 8), 0);
}

namespace {

std::set<std::pair<int, int>> Pixels(const std::vector<std::pair<int, int>>& list, int dx, int dy) {
  std::set<std::pair<int, int>> out;
  for (auto [x, y] : list) out.insert({x + dx, y + dy});
  return out;
}

std::set<std::pair<int, int>> Drawn(Scratch& s, uint8_t colour) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (s.at(x, y) == colour) out.insert({x, y});
  return out;
}

}  // namespace

TEST_F(Video, LinePixelLists) {
  using List = std::vector<std::pair<int, int>>;
  struct Case {
    int x1, y1, x2, y2;
    List pixels;
  };
  // The lists are exact, including where a line ends: from 0, 0 to 10, 3 the last pixel is 10, 2,
  // while the line to 10, -3 does reach its end point. Swapping the end points must give the same
  // pixels, and a line from a point to itself is one pixel.
  const Case cases[] = {
      {0,
       0,
       10,
       3,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}},
      {10,
       3,
       0,
       0,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}},
      {0,
       0,
       10,
       -3,
       {{0, 0}, {1, -1}, {2, -1}, {3, -1}, {4, -2}, {5, -2}, {6, -2}, {7, -3}, {8, -3}, {9, -3}, {10, -3}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0,
       0,
       3,
       10,
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 7}, {2, 8}, {2, 9}, {2, 10}}},
      {0, 0, -3, 3, {{0, 0}, {-1, 1}, {-2, 2}, {-3, 3}}},
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 0, -2, {{0, -2}, {0, -1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    for (bool clipped : {false, true}) {
      Scratch s;
      screen = s.frame();
      // Lines are the same wherever they start, so the negative rows of the
      // lists are drawn 100 pixels lower and further right.
      if (clipped) {
        DrawLineClipped(c.x1 + 100, c.y1 + 100, c.x2 + 100, c.y2 + 100, 9);
      } else {
        DrawLine(c.x1 + 100, c.y1 + 100, c.x2 + 100, c.y2 + 100, 9);
      }
      EXPECT_EQ(Drawn(s, 9), Pixels(c.pixels, 100, 100));
      EXPECT_TRUE(s.GuardsClean());
    }
  }
}

TEST_F(Video, ClippedLinesKeepToTheWindow) {
  Scratch s;
  screen = s.frame();
  DrawLineClipped(-10, 100, 400, 100, 4);
  std::set<std::pair<int, int>> row;
  for (int x = 0; x < 320; ++x) row.insert({x, 100});
  EXPECT_EQ(Drawn(s, 4), row);

  DrawLineClipped(-50, 199, 500, 199, 5);
  // Row 200 is just below the frame. The count stays at the 320 pixels of row 199, and the guard
  // check confirms that nothing was written to the row behind it.
  DrawLineClipped(-50, 200, 500, 200, 5);
  EXPECT_EQ(Drawn(s, 5).size(), 320u);
  EXPECT_TRUE(s.GuardsClean());

  // A smaller window, with its two senses: clipMaxX excluded, clipMaxY included.
  clipMinX = 10;
  clipMaxX = 20;
  clipMinY = 30;
  clipMaxY = 40;
  Scratch t;
  screen = t.frame();
  DrawLineClipped(0, 25, 50, 75, 6);  // the pixels (k, k + 25)
  std::set<std::pair<int, int>> diagonal;
  // Rows 30 to 40 allow k from 5 to 15 and columns 10 to 19 allow k from 10 to 19, which leaves 10
  // to 15. The last pixel lies on row 40, the included limit.
  for (int k = 10; k <= 15; ++k) diagonal.insert({k, k + 25});
  // Checked before the next line is drawn, because the horizontal line passes through 10, 35 and
  // recolours that pixel of the diagonal.
  EXPECT_EQ(Drawn(t, 6), diagonal);
  DrawLineClipped(0, 35, 100, 35, 7);
  // The vertical line crosses the horizontal one at 15, 35 and would take that pixel from it, so
  // it gets a frame of its own.
  Scratch u;
  screen = u.frame();
  DrawLineClipped(15, 0, 15, 100, 8);
  std::set<std::pair<int, int>> across, down;
  for (int x = 10; x < 20; ++x) across.insert({x, 35});
  for (int y = 30; y <= 40; ++y) down.insert({15, y});
  EXPECT_EQ(Drawn(t, 7), across);
  EXPECT_EQ(Drawn(u, 8), down);
}
