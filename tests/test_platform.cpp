// The emulated PC: console text in both modes, the DAC ports, the retrace
// bit, keys, mouse, the seconds clock; and the loop's input scripts and
// records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/harness.h"
#include "app/platform/clock.h"
#include "app/platform/console.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/vga.h"
#include "tests/support/fixture.h"

namespace {

// Nanoseconds that FakeClock reports. Tests assign it before reading the clock, so time stands
// still between assignments.
int64_t fakeNow = 0;
int64_t FakeClock() { return fakeNow; }

class Platform : public FreshState {
 protected:
  // The test framework runs this even after a failed assertion, so temporary files go away in
  // either case. The base class is torn down before the files are removed.
  void TearDown() override {
    FreshState::TearDown();
    for (const std::string& path : files) std::remove(path.c_str());
  }

  // Makes a file holding exactly the given bytes and returns its path. The checks are of the
  // EXPECT kind because an ASSERT cannot be used in a function that returns a value.
  std::string TempFile(const std::string& text) {
    // mkstemp writes the unique name over the X's in place, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/platform-test-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // Registers the path so that TearDown deletes it.
    files.push_back(path);
    return path;
  }

  std::vector<std::string> files;
};

// Whether the cell at column c, line r shows code in the platform font:
// non-zero ink where the font has a bit, 0 elsewhere.
void ExpectCell(int c, int r, uint8_t code) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Cell rows are 8 pixels high on a 320-byte line: cell (1, 1) starts at (8 * 1 + 0) * 320 +
      // 8 = 2568.
      const uint8_t pixel = displayMemory[(8 * r + y) * 320 + 8 * c + x];
      // Bit 7 of a font row is its leftmost pixel, hence the shift by 7 - x.
      const bool ink = (platformFont[code][y] >> (7 - x)) & 1;
      if (ink) {
        EXPECT_NE(pixel, 0) << "code " << int(code) << " cell " << c << "," << r << " pixel " << x << ","
                            << y;
      } else {
        EXPECT_EQ(pixel, 0) << "code " << int(code) << " cell " << c << "," << r << " pixel " << x << ","
                            << y;
      }
    }
}

bool DisplayBlank() {
  for (uint8_t b : displayMemory)
    if (b) return false;
  return true;
}

}  // namespace

TEST_F(Platform, ConsoleInTextModeGoesToStandardOutput) {
  testing::internal::CaptureStdout();
  ConsolePrintf("Object %s has %i verties\n", "a.zaf", 12);
  // The length is passed apart from the text: 3 covers x, the line end and y.
  ConsoleWrite("x\ny", 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Object a.zaf has 12 verties\nx\ny");
  EXPECT_TRUE(DisplayBlank());
}

TEST_F(Platform, ConsoleInMode13DrawsCellsIntoDisplayMemory) {
  // The 9s here and the column of 7 below make the zeros checked after the mode set prove that the
  // mode set wrote them.
  std::memset(displayMemory, 9, sizeof displayMemory);
  consoleColumn = 7;
  SetVideoMode(VIDEO_MODE_13H);
  EXPECT_TRUE(DisplayBlank()) << "a mode set clears display memory";
  EXPECT_EQ(consoleColumn, 0);
  EXPECT_EQ(consoleRow, 0);

  testing::internal::CaptureStdout();
  ConsolePrintf("AB\n%s", "g!");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ExpectCell(0, 0, 'A');
  ExpectCell(1, 0, 'B');
  ExpectCell(0, 1, 'g');
  ExpectCell(1, 1, '!');
  EXPECT_EQ(consoleColumn, 2);
  EXPECT_EQ(consoleRow, 1);
  // From column 2 of row 1, the first line end goes to row 2 and the second to row 3, both at
  // column 0.
  ConsolePrintf("\n\n");
  EXPECT_EQ(consoleColumn, 0);
  EXPECT_EQ(consoleRow, 3);
  // 8 * 320 * 2 = 5120 is the first byte below the two text rows in use. Moving the cursor down
  // must leave no ink.
  for (int i = 8 * 320 * 2; i < 64000; ++i) ASSERT_EQ(displayMemory[i], 0) << "offset " << i;

  // The captured lines of the font: 20 characters at a time, each a row lower.
  SetVideoMode(VIDEO_MODE_13H);
  char line[21];
  for (int k = 0; k < 20; ++k) line[k] = static_cast<char>(52 + k);
  line[20] = '\0';
  // The text goes through %s because it holds a percent sign, which would start a conversion if it
  // were the format itself.
  ConsolePrintf("%s\n", " !\"#$%&'()*+,-./0123");
  ConsolePrintf("%s\n", line);
  for (int k = 0; k < 20; ++k) {
    ExpectCell(k, 0, static_cast<uint8_t>(32 + k));
    ExpectCell(k, 1, static_cast<uint8_t>(52 + k));
  }

  SetVideoMode(VIDEO_MODE_TEXT);
  EXPECT_TRUE(DisplayBlank());
  testing::internal::CaptureStdout();
  ConsolePrintf("back\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

TEST_F(Platform, DacPortsAdvanceAfterEveryThirdByte) {
  // Entry 5 starts at byte 5 * 3 = 15. Seven bytes fill entries 5 and 6 and the red of entry 7, so
  // the next index write arrives in the middle of an entry.
  PortWrite(PORT_DAC_WRITE_INDEX, 5);
  const uint8_t levels[] = {1, 2, 3, 4, 5, 6, 7};
  for (uint8_t v : levels) PortWrite(PORT_DAC_DATA, v);
  EXPECT_EQ(std::vector<uint8_t>(dacLevels + 15, dacLevels + 22), std::vector<uint8_t>(levels, levels + 7));
  // A new index starts a new entry at its red component.
  PortWrite(PORT_DAC_WRITE_INDEX, 255);
  for (uint8_t v : {10, 20, 30, 40}) PortWrite(PORT_DAC_DATA, v);
  EXPECT_EQ(dacLevels[765], 10);
  EXPECT_EQ(dacLevels[767], 30);
  EXPECT_EQ(dacLevels[0], 40);  // past entry 255 comes entry 0

  PortWrite(PORT_DAC_READ_INDEX, 5);
  std::vector<uint8_t> read;
  for (int i = 0; i < 7; ++i) read.push_back(PortRead(PORT_DAC_DATA));
  EXPECT_EQ(read, std::vector<uint8_t>(levels, levels + 7));
  // The seventh read took the red of entry 7 and this one takes its green, so the index write
  // below has to drop a half-read entry.
  PortRead(PORT_DAC_DATA);
  PortWrite(PORT_DAC_READ_INDEX, 255);  // a new index restarts at red
  EXPECT_EQ(PortRead(PORT_DAC_DATA), 10);
  EXPECT_EQ(PortRead(PORT_DAC_DATA), 20);
  EXPECT_EQ(PortRead(PORT_DAC_DATA), 30);
  EXPECT_EQ(PortRead(PORT_DAC_DATA), 40);
}

TEST_F(Platform, RetraceBitFollowsTheClock) {
  SetClockSource(FakeClock);
  struct Case {
    int64_t now;
    bool retrace;
  };
  // Both ends are half-open: the bit is set from the start of a period up to, but not at,
  // RETRACE_ACTIVE_NS, and is set again exactly at RETRACE_PERIOD_NS.
  const Case cases[] = {
      {0, true},
      {RETRACE_ACTIVE_NS - 1, true},
      {RETRACE_ACTIVE_NS, false},
      {RETRACE_PERIOD_NS - 1, false},
      {RETRACE_PERIOD_NS, true},
      {7 * RETRACE_PERIOD_NS + RETRACE_ACTIVE_NS / 2, true},
      {7 * RETRACE_PERIOD_NS + RETRACE_ACTIVE_NS * 2, false},
  };
  for (const Case& c : cases) {
    fakeNow = c.now;
    EXPECT_EQ((PortRead(PORT_INPUT_STATUS) & STATUS_RETRACE) != 0, c.retrace) << c.now;
  }
  // About 70 retraces a second.
  EXPECT_GE(RETRACE_PERIOD_NS, 1000000000 / 72);
  // By integer division the period must lie between 13888888 and 14705882 ns; the higher rate
  // gives the lower bound.
  EXPECT_LE(RETRACE_PERIOD_NS, 1000000000 / 68);
}

TEST_F(Platform, SecondsClockCountsWholeSeconds) {
  SetClockSource(FakeClock);
  fakeNow = 0;
  EXPECT_EQ(SecondsClock(), 0);
  // One nanosecond short of three seconds still counts as 2: the fraction is dropped, not rounded.
  fakeNow = 2999999999;
  EXPECT_EQ(SecondsClock(), 2);
  fakeNow = 3000000000;
  EXPECT_EQ(SecondsClock(), 3);
  EXPECT_EQ(DiffSeconds(7, 4), 3.0);
  EXPECT_EQ(DiffSeconds(4, 4), 0.0);
  SetClockSource(nullptr);
  // Equality is allowed, since two readings in a row may fall on the same tick.
  const int64_t a = ClockNanos(), b = ClockNanos();
  EXPECT_LE(a, b);
}

TEST_F(Platform, KeyQueueDeliversExtendedKeysAsZeroThenScanCode) {
  EXPECT_FALSE(KeyWaiting());
  PushKey('a');
  PushExtendedKey(72);
  PushKey(27);
  // 300 comes out as 0 and then 300 - 256 = 44, the same pair form that PushExtendedKey gives for
  // 72. Four pushes therefore yield five codes.
  PushKey(256 + 44);
  std::vector<int> codes;
  while (KeyWaiting()) codes.push_back(ReadKey());
  EXPECT_EQ(codes, (std::vector<int>{'a', 0, 72, 27, 44}));
  PushKey(1);
  ClearKeys();
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(Platform, MouseCountsAccumulateUntilRead) {
  int16_t dx = 1, dy = 1;
  // Motions add up by axis until read: 3 + 4 = 7 and -2 + 1 = -1. Reading empties the counts, so a
  // second read gives 0.
  AddMouseMotion(3, -2);
  AddMouseMotion(4, 1);
  MouseMotion(&dx, &dy);
  EXPECT_EQ(dx, 7);
  EXPECT_EQ(dy, -1);
  MouseMotion(&dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  SetMouseButtons(5);
  EXPECT_EQ(MouseButtons(), 5u);
  // Leaves motion unread and buttons down, so that the reset has both to clear.
  AddMouseMotion(-9, 9);
  MouseReset();
  MouseMotion(&dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(MouseButtons(), 0u);
}

TEST_F(Platform, LiveInputReadsTheDevices) {
  PushKey('x');
  AddMouseMotion(4, -6);
  SetMouseButtons(1);
  LoopInput in;
  // Starts as true so that the false expected below must have been written by the call.
  bool last = true;
  ReadLoopInput(&in, &last);
  EXPECT_EQ(in.key, 'x');
  EXPECT_EQ(in.dx, 4);
  EXPECT_EQ(in.dy, -6);
  EXPECT_EQ(in.buttons, 1u);
  EXPECT_FALSE(last);
  ReadLoopInput(&in, &last);
  // -1 stands for no key waiting. The motion is back at 0 because the first read consumed it.
  EXPECT_EQ(in.key, -1);
  EXPECT_EQ(in.dx, 0);
  EXPECT_EQ(in.dy, 0);
  // The limit counts the two reads already made, so the next one is the third and last.
  SetIterationLimit(3);
  ReadLoopInput(&in, &last);
  EXPECT_TRUE(last) << "the third iteration is the last";
}

TEST_F(Platform, InputScriptGoodLinesCommentsAndBlankLines) {
  // Comment, empty and whitespace-only lines yield no iteration, so eight lines give four inputs.
  // The fourth line mixes tabs, spaces and a carriage return around the extreme values of the
  // fields.
  const std::string path = TempFile(
      "# key dx dy buttons\n"
      "\n"
      "-1 0 0 0\n"
      "   \t\n"
      "  65\t-32768  32767 4294967295\r\n"
      "# 1 2 3 4\n"
      "0 5 -5 1\n"
      "255 0 0 2");  // no line end after the last line
  char error[256] = "";
  ASSERT_TRUE(LoadInputScript(path.c_str(), error, sizeof error)) << error;
  const LoopInput expected[] = {
      {-1, 0, 0, 0}, {65, -32768, 32767, 4294967295u}, {0, 5, -5, 1}, {255, 0, 0, 2}};
  PushKey('q');  // the devices are not read while replaying
  AddMouseMotion(100, 100);
  for (size_t i = 0; i < std::size(expected); ++i) {
    LoopInput in;
    bool last = false;
    ReadLoopInput(&in, &last);
    EXPECT_EQ(in.key, expected[i].key) << i;
    EXPECT_EQ(in.dx, expected[i].dx) << i;
    EXPECT_EQ(in.dy, expected[i].dy) << i;
    EXPECT_EQ(in.buttons, expected[i].buttons) << i;
    // The flag comes with the last input itself, not on a read after it.
    EXPECT_EQ(last, i + 1 == std::size(expected)) << i;
  }
}

TEST_F(Platform, InputScriptLimitEndsEarly) {
  const std::string path = TempFile("-1 0 0 0\n-1 0 0 0\n-1 0 0 0\n");
  char error[256] = "";
  ASSERT_TRUE(LoadInputScript(path.c_str(), error, sizeof error)) << error;
  // The limit of 2 wins over the three lines of the script.
  SetIterationLimit(2);
  LoopInput in;
  bool last = true;
  ReadLoopInput(&in, &last);
  EXPECT_FALSE(last);
  ReadLoopInput(&in, &last);
  EXPECT_TRUE(last);
}

TEST_F(Platform, MalformedScriptLinesNameFileAndLine) {
  // Accepted ranges are -1 to 255 for the key, -32768 to 32767 for the motions and 0 to 4294967295
  // for the buttons. The out-of-range rows are one step past an end; the others have a wrong field
  // count, a wrong separator, a non-integer or a trailing comment.
  const char* const bad[] = {
      "1 2 3",    "1 2 3 4 5", "256 0 0 0", "-2 0 0 0",  "0 32768 0 0",       "0 0 -32769 0",
      "0 0 0 -1", "x 0 0 0",   "1,2,3,4",   "1.5 0 0 0", "65 0 0 4294967296", "65 0 0 0 # end",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    ResetHarness();
    const std::string path = TempFile("# header\n\n-1 0 0 0\n" + std::string(line) + "\n-1 0 0 0\n");
    char error[512] = "";
    EXPECT_FALSE(LoadInputScript(path.c_str(), error, sizeof error));
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the path and line number.
    EXPECT_EQ(std::string(error).rfind(path + ":4: ", 0), 0u) << error;
  }
  char error[512] = "";
  // A file that cannot be opened has no line to name, so just the path precedes the message.
  EXPECT_FALSE(LoadInputScript("/nonexistent/script.txt", error, sizeof error));
  EXPECT_EQ(std::string(error).rfind("/nonexistent/script.txt: ", 0), 0u) << error;
}

TEST_F(Platform, RecordWritesTheScriptFormat) {
  const std::string path = TempFile("");
  char error[512] = "";
  ASSERT_TRUE(OpenInputRecord(path.c_str(), error, sizeof error)) << error;
  const LoopInput lines[] = {{-1, -5, 7, 1}, {65, -32768, 32767, 4294967295u}, {0, 0, 0, 0}};
  for (const LoopInput& in : lines) RecordLoopInput(in);
  // Closing comes before the file is read back, and it reports failure through its own result.
  ASSERT_TRUE(CloseInputRecord(error, sizeof error)) << error;

  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of 255.
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  // Comment lines aside, one "KEY DX DY BUTTONS" line per iteration.
  std::string data;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every line ends";
    const std::string line = text.substr(start, end - start);
    if (line.empty() || line[0] != '#') data += line + "\n";
    start = end + 1;
  }
  EXPECT_EQ(data, "-1 -5 7 1\n65 -32768 32767 4294967295\n0 0 0 0\n");

  // The record replays as a script.
  ASSERT_TRUE(LoadInputScript(path.c_str(), error, sizeof error)) << error;
  // Replaying the same file ties writer and reader together, extreme values included.
  for (const LoopInput& expected : lines) {
    LoopInput in;
    bool last = false;
    ReadLoopInput(&in, &last);
    EXPECT_EQ(in.key, expected.key);
    EXPECT_EQ(in.dx, expected.dx);
    EXPECT_EQ(in.dy, expected.dy);
    EXPECT_EQ(in.buttons, expected.buttons);
  }
}
