// Console text in both modes.
#include "app/platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/platform/display.h"
#include "files/temporaries.h"

int consoleColumn = 0, consoleRow = 0;

namespace {

constexpr int CONSOLE_COLUMNS = 40;  // 320 / 8
constexpr int CONSOLE_ROWS = 25;     // 200 / 8
constexpr uint8_t CONSOLE_INK = 15;
static_assert(CONSOLE_COLUMNS * 8 * CONSOLE_ROWS * 8 == DISPLAY_BYTES, "the cells tile the display");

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

std::string* consoleCapture = nullptr;  // text-mode output goes here when set
bool consoleClosed = false;             // the reader of standard output went away
int consoleError = 0;                   // first write failure, errno

// Standard output is given up: what is buffered and written later goes to
// /dev/null, so no flush waits for a reader again.
void DropConsole() {
  consoleClosed = true;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

// Once a signal has given up the outputs (files/temporaries.h), the text is
// written only while standard output takes it without waiting for a reader.
void DropConsoleIfItWaits() {
  if (consoleClosed || !OutputsInterrupted()) return;
  pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  if (poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT)) DropConsole();
}

void NoteWriteFailure(int error) {
  if (error == EPIPE) {
    consoleClosed = true;
  } else if (error == EINTR && OutputsInterrupted()) {
    DropConsole();  // a signal gave up a write that waited for the reader
  } else if (consoleError == 0) {
    consoleError = error != 0 ? error : EIO;
  }
  std::clearerr(stdout);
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

}  // namespace

void ConsoleWrite(const char* text, size_t length) {
  if (videoMode == VIDEO_MODE_13H) {
    ConsoleGraphicsWrite(text, length);
    return;
  }
  if (consoleCapture) {
    consoleCapture->append(text, length);
    return;
  }
  DropConsoleIfItWaits();
  if (!consoleClosed && std::fwrite(text, 1, length, stdout) != length) {
    NoteWriteFailure(errno);
  }
}

void FlushConsole() {
  DropConsoleIfItWaits();
  if (consoleClosed) {
    // Drop what is buffered for the closed pipe; the flush fails again.
    std::fflush(stdout);
    std::clearerr(stdout);
    return;
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) NoteWriteFailure(errno);
}

int ConsoleWriteError() { return consoleError; }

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

std::string* CaptureConsole(std::string* into) {
  std::string* previous = consoleCapture;
  consoleCapture = into;
  return previous;
}

void ResetConsole() { consoleColumn = consoleRow = 0; }
