// Script replay, recording, the iteration limit, frame dumps, the GIF, the
// screenshot and the benchmark line.
#include "app/harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/gif_capture.h"
#include "app/main_loop.h"
#include "app/platform/clock.h"
#include "app/platform/console.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/signals.h"
#include "app/platform/vga.h"
#include "formats/input.h"
#include "formats/png_write.h"
#include "formats/screen.h"
#include "video/framebuffer.h"

namespace {

constexpr int ERROR_SIZE = 4400;  // room for two paths and a reason

struct Harness {
  std::vector<LoopInput> script;  // loaded whole before the loop
  bool scriptActive = false;
  size_t scriptNext = 0;
  FILE* recordFile = nullptr;
  std::string recordPath;
  long iterationLimit = 0;  // 0: none
  long iterationsRead = 0;
  std::string dumpFolder;  // empty: no dumps
  long dumpIndex = 0;
  bool dumpFailed = false;  // the first failure stops the dumps
  char dumpError[ERROR_SIZE] = {};
  std::string screenshot;  // PNG path; empty: none
  bool screenshotFailed = false;
  bool gifFailed = false;
  bool benchmark = false;
  int64_t loopStartNs = 0, loopEndNs = 0;  // MonotonicNanos at the first read and the final frame
};

Harness harness;
int startFolder = -1;  // O_PATH descriptor of the folder the viewer started in

void Fail(const char* message) { std::fprintf(stderr, "viewer: %s\n", message); }

// Writes the back buffer as the next frame-NNNNN.raw, relative to the
// folder the viewer started in.
void DumpFrame() {
  char path[4200];
  std::snprintf(path, sizeof path, "%s/frame-%05ld.raw", harness.dumpFolder.c_str(), harness.dumpIndex++);
  const int fd = openat(StartFolder(), path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (fd >= 0 && !file) close(fd);
  bool ok = file && std::fwrite(backBuffer, 1, FRAME_BYTES, file) == FRAME_BYTES;
  if (file) ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    harness.dumpFailed = true;
    std::snprintf(harness.dumpError, sizeof harness.dumpError, "%s: cannot write frame: %s", path,
                  std::strerror(errno));
  }
}

bool WriteScreenshot(char* error, int errorSize) {
  return WriteIndexedPng(harness.screenshot.c_str(), displayMemory, SCREEN_WIDTH, SCREEN_HEIGHT, dacLevels,
                         error, errorSize);
}

bool FinishGif(char* error, int errorSize) { return FinishGifCapture(error, static_cast<size_t>(errorSize)); }

// Runs an output writer with the folder the viewer started in as the
// current one, so a relative path lands there (the -C folder stays current
// for everything else, Ctrl+F5 shots included).
bool InStartFolder(bool (*write)(char* error, int errorSize), char* error, int errorSize) {
  const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || fchdir(StartFolder()) != 0) {
    std::snprintf(error, static_cast<size_t>(errorSize), "cannot enter the start folder: %s",
                  std::strerror(errno));
    if (here >= 0) close(here);
    return false;
  }
  const bool ok = write(error, errorSize);
  const int back = fchdir(here);
  close(here);
  if (ok && back != 0) {
    std::snprintf(error, static_cast<size_t>(errorSize), "cannot return to the world folder: %s",
                  std::strerror(errno));
    return false;
  }
  return ok;
}

bool ParseNumber(const char*& p, long long low, long long high, long long* out) {
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  char* end;
  errno = 0;
  long long v = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE || v < low || v > high) return false;
  if (*end && *end != ' ' && *end != '\t' && *end != '\r') return false;
  p = end;
  *out = v;
  return true;
}

}  // namespace

bool LoadInputScript(const char* path, char* error, int errorSize) {
  const size_t size = static_cast<size_t>(errorSize);
  static LineReader reader;  // 70 KB: kept off the stack
  if (!OpenLines(&reader, path, error, size)) return false;
  harness.script.clear();
  int got = 0;
  bool ok = true;
  try {
    while (ok && (got = NextLine(&reader, error, size)) > 0) {
      std::string_view line(reader.line, reader.length);
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      // A NUL anywhere (even first, where the line would read as empty) is
      // a malformed line.
      if (line.find('\0') != std::string_view::npos) {
        ok = false;
        break;
      }
      const char* p = reader.line;
      reader.line[line.size()] = '\0';
      while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
      if (*p == '\0' || *p == '#') continue;
      long long key = 0, dx = 0, dy = 0, buttons = 0;
      ok = ParseNumber(p, -1, 255, &key) && ParseNumber(p, -32768, 32767, &dx) &&
           ParseNumber(p, -32768, 32767, &dy) && ParseNumber(p, 0, 0xFFFFFFFFll, &buttons);
      while (ok && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
      if (ok && *p != '\0') ok = false;
      if (ok) {
        harness.script.push_back({static_cast<int>(key), static_cast<int16_t>(dx), static_cast<int16_t>(dy),
                                  static_cast<uint32_t>(buttons)});
      }
    }
  } catch (const std::bad_alloc&) {
    CloseLines(&reader);
    harness.script = {};
    std::snprintf(error, size, "out of memory reading %s at line %lld", path, reader.lineNumber);
    return false;
  }
  CloseLines(&reader);
  if (ok && got < 0) return false;  // error holds the reason
  if (!ok) {
    std::snprintf(error, size,
                  "%s:%lld: expected \"KEY DX DY BUTTONS\" (KEY -1..255, DX and DY -32768..32767, BUTTONS "
                  "0..4294967295)",
                  path, reader.lineNumber);
    return false;
  }
  if (harness.script.empty()) {
    std::snprintf(error, size, "%s: the script has no input lines", path);
    return false;
  }
  harness.scriptActive = true;
  harness.scriptNext = 0;
  return true;
}

bool OpenInputRecord(const char* path, char* error, int errorSize) {
  harness.recordFile = std::fopen(path, "w");
  if (!harness.recordFile) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: cannot write: %s", path, std::strerror(errno));
    return false;
  }
  harness.recordPath = path;
  std::fputs("# KEY DX DY BUTTONS, one line per loop iteration\n", harness.recordFile);
  return true;
}

void SetIterationLimit(long iterations) { harness.iterationLimit = iterations; }

int StartFolder() { return startFolder >= 0 ? startFolder : AT_FDCWD; }

bool StartHarness(const ViewerOptions& options) {
  char error[ERROR_SIZE];
  if (startFolder < 0) startFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (startFolder < 0) {
    std::snprintf(error, sizeof error, "cannot open the current folder: %s", std::strerror(errno));
    Fail(error);
    return false;
  }
  if (!options.script.empty() && !LoadInputScript(options.script.c_str(), error, sizeof error)) {
    Fail(error);
    return false;
  }
  if (!options.record.empty() && !OpenInputRecord(options.record.c_str(), error, sizeof error)) {
    Fail(error);
    return false;
  }
  if (!options.dump.empty()) {
    if (mkdir(options.dump.c_str(), 0777) != 0 && errno != EEXIST) {
      std::snprintf(error, sizeof error, "%s: cannot create folder: %s", options.dump.c_str(),
                    std::strerror(errno));
      Fail(error);
      return false;
    }
    harness.dumpFolder = options.dump;
  }
  if (!options.gif.empty() && !StartGifCapture(options.gif.c_str(), options.headless, error, sizeof error)) {
    Fail(error);
    return false;
  }
  long frames = options.frames;
  if (frames == 0 && options.headless && options.script.empty()) frames = 1;
  SetIterationLimit(frames);
  harness.screenshot = options.screenshot;
  harness.benchmark = options.benchmark;
  return true;
}

void ReadLoopInput(LoopInput* input, bool* lastIteration) {
  if (harness.iterationsRead == 0) harness.loopStartNs = MonotonicNanos();
  if (harness.scriptActive) {
    *input = harness.script[harness.scriptNext++];
    // Keep the window responsive and honour a close while replaying.
    int16_t ignoredX, ignoredY;
    MouseMotion(&ignoredX, &ignoredY);
    if (quitRequested || PendingSignal()) input->key = 27;
    *lastIteration = harness.scriptNext >= harness.script.size();
  } else {
    input->key = -1;
    if (KeyWaiting()) input->key = ReadKey();
    if (quitRequested || PendingSignal()) input->key = 27;
    MouseMotion(&input->dx, &input->dy);
    input->buttons = MouseButtons();
    *lastIteration = false;
  }
  ++harness.iterationsRead;
  if (harness.iterationLimit > 0 && harness.iterationsRead >= harness.iterationLimit) *lastIteration = true;
}

void RecordLoopInput(const LoopInput& input) {
  if (harness.recordFile) {
    std::fprintf(harness.recordFile, "%d %d %d %u\n", input.key, input.dx, input.dy, input.buttons);
  }
}

void HarnessAfterFrame(const LoopInput& input, bool finalFrame) {
  RecordLoopInput(input);
  if (!harness.dumpFolder.empty() && !harness.dumpFailed) DumpFrame();
  CaptureGifFrame(backBuffer);
  if (!finalFrame) return;
  harness.loopEndNs = MonotonicNanos();
  char error[ERROR_SIZE];
  if (!InStartFolder(FinishGif, error, sizeof error)) {
    Fail(error);
    harness.gifFailed = true;
  }
  // The display as the run leaves it: the last frame with its rate line.
  if (!harness.screenshot.empty() && !InStartFolder(WriteScreenshot, error, sizeof error)) {
    Fail(error);
    harness.screenshotFailed = true;
  }
}

bool CloseInputRecord(char* error, int errorSize) {
  if (!harness.recordFile) return true;
  bool ok = !std::ferror(harness.recordFile);
  ok = std::fclose(harness.recordFile) == 0 && ok;
  harness.recordFile = nullptr;
  if (!ok)
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: write error", harness.recordPath.c_str());
  return ok;
}

int StopHarness() {
  int status = harness.screenshotFailed || harness.gifFailed ? 1 : 0;
  if (harness.benchmark) {
    const double seconds = static_cast<double>(harness.loopEndNs - harness.loopStartNs) * 1e-9;
    ConsolePrintf("benchmark: %.0f frames in %.3f s, %.1f fps\n", frameCount, seconds, frameCount / seconds);
  }
  FlushConsole();
  if (harness.dumpFailed) {
    Fail(harness.dumpError);
    status = 1;
  }
  char error[ERROR_SIZE];
  if (!CloseInputRecord(error, sizeof error)) {
    Fail(error);
    status = 1;
  }
  return status;
}

void ResetHarness() {
  if (harness.recordFile) std::fclose(harness.recordFile);
  DiscardGifCapture();
  if (startFolder >= 0) close(startFolder);
  startFolder = -1;
  harness = Harness{};
}
