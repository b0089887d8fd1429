// Script replay, recording, the iteration limit, frame dumps, the GIF, the
// screenshot and the benchmark line.
#include "app/harness.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/gif_capture.h"
#include "app/main_loop.h"
#include "app/platform/clock.h"
#include "app/platform/console.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/vga.h"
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

void Fail(const char* message) { std::fprintf(stderr, "viewer: %s\n", message); }

// Writes the back buffer as the next frame-NNNNN.raw.
void DumpFrame() {
  char path[4200];
  std::snprintf(path, sizeof path, "%s/frame-%05ld.raw", harness.dumpFolder.c_str(), harness.dumpIndex++);
  FILE* file = std::fopen(path, "wb");
  bool ok = file && std::fwrite(backBuffer, 1, FRAME_BYTES, file) == FRAME_BYTES;
  if (file) ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    harness.dumpFailed = true;
    std::snprintf(harness.dumpError, sizeof harness.dumpError, "%s: cannot write frame: %s", path,
                  std::strerror(errno));
  }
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
  FILE* file = std::fopen(path, "r");
  if (!file) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: cannot open: %s", path, std::strerror(errno));
    return false;
  }
  harness.script.clear();
  std::string line;
  int lineNumber = 0;
  bool ok = true;
  int c = 0;
  while (ok && c != EOF) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) break;
    ++lineNumber;
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (*p == '\0' || *p == '#') continue;
    if (std::memchr(line.data(), '\0', line.size())) {
      ok = false;
      break;
    }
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
  bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: read error", path);
    return false;
  }
  if (!ok) {
    std::snprintf(
        error, static_cast<size_t>(errorSize),
        "%s:%d: expected \"KEY DX DY BUTTONS\" (KEY -1..255, DX and DY -32768..32767, BUTTONS 0..4294967295)",
        path, lineNumber);
    return false;
  }
  if (harness.script.empty()) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: the script has no input lines", path);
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

bool StartHarness(const ViewerOptions& options) {
  char error[ERROR_SIZE];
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
    if (quitRequested) input->key = 27;
    *lastIteration = harness.scriptNext >= harness.script.size();
  } else {
    input->key = -1;
    if (KeyWaiting()) input->key = ReadKey();
    if (quitRequested) input->key = 27;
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
  if (!FinishGifCapture(error, sizeof error)) {
    Fail(error);
    harness.gifFailed = true;
  }
  // The display as the run leaves it: the last frame with its rate line.
  if (!harness.screenshot.empty() && !WriteIndexedPng(harness.screenshot.c_str(), displayMemory, SCREEN_WIDTH,
                                                      SCREEN_HEIGHT, dacLevels, error, sizeof error)) {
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
  std::fflush(stdout);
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
  harness = Harness{};
}
