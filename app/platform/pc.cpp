// The emulated PC: display memory, DAC ports, modes, console, keys, mouse, clocks.
#include "app/platform/pc.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/platform/host.h"

uint8_t displayMemory[DISPLAY_BYTES];
uint8_t dacLevels[256 * 3];
uint32_t dacGeneration = 0;
int videoMode = VIDEO_MODE_TEXT;
int consoleColumn = 0, consoleRow = 0;
bool quitRequested = false;

namespace {

constexpr int CONSOLE_COLUMNS = 40;  // 320 / 8
constexpr int CONSOLE_ROWS = 25;     // 200 / 8
constexpr uint8_t CONSOLE_INK = 15;

ClockFn clockSource = nullptr;

// DAC state machine: an index register and a 0..2 component counter for
// each direction, as the real colour registers keep them.
int dacWriteIndex = 0, dacWriteComponent = 0;
int dacReadIndex = 0, dacReadComponent = 0;

// Key queue: a ring of codes, large enough for any burst of typing.
constexpr int KEY_QUEUE_SIZE = 256;
int keyQueue[KEY_QUEUE_SIZE];
int keyHead = 0, keyCount = 0;

int32_t mouseCountX = 0, mouseCountY = 0;
uint32_t mouseButtonWord = 0;

int16_t ClampCount(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

void ScrollConsole() {
  std::memmove(displayMemory, displayMemory + 320 * 8, DISPLAY_BYTES - 320 * 8);
  std::memset(displayMemory + DISPLAY_BYTES - 320 * 8, 0, 320 * 8);
  consoleRow = CONSOLE_ROWS - 1;
}

void NewLine() {
  consoleColumn = 0;
  if (++consoleRow >= CONSOLE_ROWS) ScrollConsole();
}

// Draws one character cell at the cursor (ink on background 0) and advances.
void DrawConsoleChar(uint8_t code) {
  const uint8_t* rows = platformFont[code & 0x7F];
  if (code >= 128) rows = platformFont[0];
  uint8_t* cell = displayMemory + consoleRow * 8 * 320 + consoleColumn * 8;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) cell[r * 320 + c] = (rows[r] & (0x80 >> c)) ? CONSOLE_INK : 0;
  }
  if (++consoleColumn >= CONSOLE_COLUMNS) NewLine();
}

void ConsoleGraphicsWrite(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t code = static_cast<uint8_t>(text[i]);
    if (code == '\n') {
      NewLine();
    } else if (code == '\r') {
      consoleColumn = 0;
    } else {
      DrawConsoleChar(code);
    }
  }
}

void PollHost() {
  if (activeHost) activeHost->poll();
}

}  // namespace

int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetClockSource(ClockFn clock) { clockSource = clock; }

int64_t ClockNanos() { return clockSource ? clockSource() : MonotonicNanos(); }

void SetVideoMode(int mode) {
  std::fflush(stdout);
  videoMode = mode == VIDEO_MODE_13H ? VIDEO_MODE_13H : VIDEO_MODE_TEXT;
  std::memset(displayMemory, 0, sizeof displayMemory);
  consoleColumn = 0;
  consoleRow = 0;
  if (activeHost) activeHost->modeChanged(videoMode);
}

void PortWrite(uint16_t port, uint8_t value) {
  switch (port) {
    case PORT_DAC_WRITE_INDEX:
      dacWriteIndex = value;
      dacWriteComponent = 0;
      break;
    case PORT_DAC_READ_INDEX:
      dacReadIndex = value;
      dacReadComponent = 0;
      break;
    case PORT_DAC_DATA:
      dacLevels[dacWriteIndex * 3 + dacWriteComponent] = value & 63;
      ++dacGeneration;
      if (++dacWriteComponent == 3) {
        dacWriteComponent = 0;
        dacWriteIndex = (dacWriteIndex + 1) & 255;
      }
      break;
    default:
      break;
  }
}

uint8_t PortRead(uint16_t port) {
  switch (port) {
    case PORT_DAC_DATA: {
      uint8_t v = dacLevels[dacReadIndex * 3 + dacReadComponent];
      if (++dacReadComponent == 3) {
        dacReadComponent = 0;
        dacReadIndex = (dacReadIndex + 1) & 255;
      }
      return v;
    }
    case PORT_INPUT_STATUS: {
      int64_t phase = ClockNanos() % RETRACE_PERIOD_NS;
      if (phase < 0) phase += RETRACE_PERIOD_NS;
      return phase < RETRACE_ACTIVE_NS ? STATUS_RETRACE : 0;
    }
    default:
      return 0xFF;
  }
}

void ConsoleWrite(const char* text, size_t length) {
  if (videoMode == VIDEO_MODE_13H) {
    ConsoleGraphicsWrite(text, length);
  } else {
    std::fwrite(text, 1, length, stdout);
  }
}

void ConsolePrintf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    ConsoleWrite(buffer, static_cast<size_t>(n));
    return;
  }
  // Longer than the buffer: format again into one of the right size. Only
  // start-up prints such lines, never a frame.
  char* big = new char[static_cast<size_t>(n) + 1];
  va_start(args, format);
  std::vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  ConsoleWrite(big, static_cast<size_t>(n));
  delete[] big;
}

void PushKey(int code) {
  if (keyCount == KEY_QUEUE_SIZE) return;  // a full keyboard buffer drops keys
  keyQueue[(keyHead + keyCount) % KEY_QUEUE_SIZE] = code & 0xFF;
  ++keyCount;
}

void PushExtendedKey(int scanCode) {
  if (keyCount > KEY_QUEUE_SIZE - 2) return;
  PushKey(0);
  PushKey(scanCode);
}

bool KeyWaiting() {
  PollHost();
  return keyCount > 0;
}

int ReadKey() {
  while (keyCount == 0) {
    PollHost();
    if (keyCount == 0) {
      if (quitRequested || !activeHost || activeHost == &hostNone) return 27;
      usleep(1000);
    }
  }
  int code = keyQueue[keyHead];
  keyHead = (keyHead + 1) % KEY_QUEUE_SIZE;
  --keyCount;
  return code;
}

void ClearKeys() { keyHead = keyCount = 0; }

void WaitStartupKey() {
  std::fflush(stdout);
  unsigned char byte;
  if (isatty(STDIN_FILENO)) {
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t got = read(STDIN_FILENO, &byte, 1);
      (void)got;
      // An escape sequence (cursor keys) arrives as several bytes: take them all.
      pollfd pfd = {STDIN_FILENO, POLLIN, 0};
      while (poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN)) {
        if (read(STDIN_FILENO, &byte, 1) <= 0) break;
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      return;
    }
  }
  ssize_t got = read(STDIN_FILENO, &byte, 1);  // 0 (end of input) or -1 also count
  (void)got;
}

void MouseReset() {
  mouseCountX = mouseCountY = 0;
  mouseButtonWord = 0;
}

void AddMouseMotion(int dx, int dy) {
  mouseCountX = ClampCount(mouseCountX + dx);
  mouseCountY = ClampCount(mouseCountY + dy);
}

void MouseMotion(int16_t* dx, int16_t* dy) {
  PollHost();
  *dx = static_cast<int16_t>(mouseCountX);
  *dy = static_cast<int16_t>(mouseCountY);
  mouseCountX = mouseCountY = 0;
}

void SetMouseButtons(uint32_t buttons) { mouseButtonWord = buttons; }

uint32_t MouseButtons() { return mouseButtonWord; }

int64_t SecondsClock() {
  int64_t ns = ClockNanos();
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

double DiffSeconds(int64_t end, int64_t start) { return static_cast<double>(end - start); }

void ResetPc() {
  std::memset(displayMemory, 0, sizeof displayMemory);
  std::memset(dacLevels, 0, sizeof dacLevels);
  ++dacGeneration;
  videoMode = VIDEO_MODE_TEXT;
  consoleColumn = consoleRow = 0;
  dacWriteIndex = dacWriteComponent = dacReadIndex = dacReadComponent = 0;
  ClearKeys();
  MouseReset();
  quitRequested = false;
}
