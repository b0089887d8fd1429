// Script replay, recording, the iteration limit, the frame sinks' calls and
// the benchmark line.
#include "app/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame_sinks.h"
#include "app/pictures.h"
#include "app/platform/clock.h"
#include "app/platform/console.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/signals.h"
#include "app/platform/vga.h"
#include "app/platform/view_input.h"
#include "app/turntable.h"
#include "files/input.h"
#include "files/output.h"
#include "formats/screen.h"
#include "video/framebuffer.h"

// The window's wheel notch is the zoom's notch.
static_assert(ZOOM_STEPS_PER_WHEEL_NOTCH == ZOOM_STEPS_PER_NOTCH);

namespace {

constexpr int ERROR_SIZE = 4400;  // room for two paths and a reason

struct Harness {
  std::vector<LoopInput> script;  // loaded whole before the loop
  bool scriptActive = false;
  size_t scriptNext = 0;
  // The record goes to a temporary beside its file, whole lines at a time,
  // and replaces the file only when the run ends.
  OutputFile record{};
  bool recording = false;
  char recordBuffer[4096] = {};  // whole lines not yet written
  size_t recordBuffered = 0;
  long iterationLimit = 0;  // 0: none
  long iterationsRead = 0;
  bool takeFailed = false;  // a sink could not take a frame: the run stopped there
  char takeError[ERROR_SIZE] = {};
  bool finishFailed = false;  // a sink could not write its output
  bool benchmark = false;
  int64_t loopStartNs = 0, loopEndNs = 0;  // MonotonicNanos at the first read and the final frame
};

Harness harness;
int startFolder = -1;  // O_PATH descriptor of the folder the viewer started in

void Fail(const char* message) { std::fprintf(stderr, "viewer: %s\n", message); }

// Writes the buffered whole lines of the record.
void FlushRecord() {
  WriteOutput(&harness.record, harness.recordBuffer, harness.recordBuffered);
  harness.recordBuffered = 0;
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

bool SkipBlanks(const char*& p) {
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  return *p != '\0';
}

// The optional camera-move items after the four numbers, up to the end of
// the line.
bool ParseMoves(const char*& p, CameraMoves* moves) {
  bool seen[3] = {};
  while (SkipBlanks(p)) {
    static const char* const words[3] = {"orbit", "zoom", "pan"};
    int item = 0;
    size_t length = 0;
    while (item < 3 && std::strncmp(p, words[item], length = std::strlen(words[item])) != 0) ++item;
    if (item == 3 || seen[item] || (p[length] != ' ' && p[length] != '\t')) return false;
    seen[item] = true;
    p += length;
    long long a = 0, b = 0;
    if (!ParseNumber(p, -32768, 32767, &a) || (item != 1 && !ParseNumber(p, -32768, 32767, &b))) return false;
    if (item == 0) {
      moves->orbitYaw = static_cast<int>(a);
      moves->orbitPitch = static_cast<int>(b);
    } else if (item == 1) {
      moves->zoom = static_cast<int>(a);
    } else {
      moves->panX = static_cast<int>(a);
      moves->panY = static_cast<int>(b);
    }
  }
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
  bool badMoves = false;  // the four numbers were right, the items after them not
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
      LoopInput input = {static_cast<int>(key), static_cast<int16_t>(dx), static_cast<int16_t>(dy),
                         static_cast<uint32_t>(buttons)};
      if (ok && !ParseMoves(p, &input.moves)) {
        badMoves = true;
        ok = false;
      }
      if (ok) harness.script.push_back(input);
    }
  } catch (const std::bad_alloc&) {
    CloseLines(&reader);
    harness.script = {};
    std::snprintf(error, size, "out of memory reading %s at line %lld", path, reader.lineNumber);
    return false;
  }
  CloseLines(&reader);
  if (ok && got < 0) return false;  // error holds the reason
  if (badMoves) {
    std::snprintf(
        error, size,
        "%s:%lld: after \"KEY DX DY BUTTONS\" only \"orbit YAW PITCH\", \"zoom STEPS\" and \"pan DX "
        "DY\" may follow, each once (numbers -32768..32767)",
        path, reader.lineNumber);
    return false;
  }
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
  if (!OpenOutput(&harness.record, path, OUTPUT_DEFAULT, error, static_cast<size_t>(errorSize))) return false;
  harness.recording = true;
  static const char header[] =
      "# KEY DX DY BUTTONS [orbit YAW PITCH] [zoom STEPS] [pan DX DY], one line per loop iteration\n";
  std::memcpy(harness.recordBuffer, header, sizeof header - 1);
  harness.recordBuffered = sizeof header - 1;
  return true;
}

void SetIterationLimit(long iterations) { harness.iterationLimit = iterations; }

bool StartHarness(const ViewerOptions& options) {
  char error[ERROR_SIZE];
  if (startFolder < 0) startFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (startFolder < 0) {
    std::snprintf(error, sizeof error, "cannot open the current folder: %s", std::strerror(errno));
    Fail(error);
    return false;
  }
  // Every output path is taken relative to this folder, whatever the
  // current folder becomes (-C), and however long its path is.
  SetOutputBase(startFolder);
  if (!options.script.empty() && !LoadInputScript(options.script.c_str(), error, sizeof error)) {
    Fail(error);
    return false;
  }
  if (!options.record.empty() && !OpenInputRecord(options.record.c_str(), error, sizeof error)) {
    Fail(error);
    return false;
  }
  StartTurntable(options.turntable, options.turnCentiseconds);
  if (!StartPictures(options, error, sizeof error) || !OpenFrameSinks(options, error, sizeof error)) {
    Fail(error);
    AbandonHarness();
    return false;
  }
  long frames = options.frames;
  if (options.turntable > 0) frames = options.turntable;
  if (frames == 0 && Headless(options) && options.script.empty()) frames = 1;
  SetIterationLimit(frames);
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
    int ignoredMoves[5];
    TakeViewMoves(&ignoredMoves[0], &ignoredMoves[1], &ignoredMoves[2], &ignoredMoves[3], &ignoredMoves[4]);
    if (quitRequested || PendingSignal()) input->key = 27;
    *lastIteration = harness.scriptNext >= harness.script.size();
  } else {
    input->key = -1;
    if (KeyWaiting()) input->key = ReadKey();
    if (quitRequested || PendingSignal()) input->key = 27;
    MouseMotion(&input->dx, &input->dy);
    input->buttons = MouseButtons();
    CameraMoves& m = input->moves;
    TakeViewMoves(&m.orbitYaw, &m.orbitPitch, &m.zoom, &m.panX, &m.panY);
    *lastIteration = false;
  }
  // The display is still the one the user saw when asking for a shot: the
  // host asks only in the polls above.
  TakeRequestedShots();
  ++harness.iterationsRead;
  if (harness.iterationLimit > 0 && harness.iterationsRead >= harness.iterationLimit) *lastIteration = true;
}

void RecordLoopInput(const LoopInput& input) {
  if (!harness.recording) return;
  char line[128];
  int length = std::snprintf(line, sizeof line, "%d %d %d %u", input.key, input.dx, input.dy, input.buttons);
  const CameraMoves& m = input.moves;
  if (m.orbitYaw != 0 || m.orbitPitch != 0)
    length += std::snprintf(line + length, sizeof line - length, " orbit %d %d", m.orbitYaw, m.orbitPitch);
  if (m.zoom != 0) length += std::snprintf(line + length, sizeof line - length, " zoom %d", m.zoom);
  if (m.panX != 0 || m.panY != 0)
    length += std::snprintf(line + length, sizeof line - length, " pan %d %d", m.panX, m.panY);
  line[length++] = '\n';
  const size_t n = static_cast<size_t>(length);
  if (harness.recordBuffered + n > sizeof harness.recordBuffer) FlushRecord();
  std::memcpy(harness.recordBuffer + harness.recordBuffered, line, n);
  harness.recordBuffered += n;
}

bool HarnessAfterFrame(const LoopInput& input, bool finalFrame) {
  RecordLoopInput(input);
  const PresentedFrame frame = {backBuffer, displayMemory, dacLevels};
  if (!SinksTakeFrame(frame, harness.takeError, sizeof harness.takeError)) {
    harness.takeFailed = true;
    return true;
  }
  if (!finalFrame) return false;
  // The run is ending: its outputs are finished whatever signals come now.
  SetSignalPhase(SIGNAL_PHASE_ENDING);
  harness.loopEndNs = MonotonicNanos();
  if (!FinishFrameSinks()) harness.finishFailed = true;
  return false;
}

bool CloseInputRecord(char* error, int errorSize) {
  if (!harness.recording) return true;
  harness.recording = false;
  FlushRecord();
  const size_t size = static_cast<size_t>(errorSize);
  return CloseOutput(&harness.record, OutputSync::File, error, size) &&
         PlaceOutput(&harness.record, error, size);
}

void AbandonHarness() {
  if (harness.recording) DiscardOutput(&harness.record);
  harness.recording = false;
  harness.recordBuffered = 0;
  AbandonFrameSinks();
}

int StopHarness(double frames) {
  int status = harness.finishFailed ? 1 : 0;
  if (harness.benchmark) {
    const double seconds = static_cast<double>(harness.loopEndNs - harness.loopStartNs) * 1e-9;
    ConsolePrintf("benchmark: %.0f frames in %.3f s, %.1f fps\n", frames, seconds, frames / seconds);
  }
  FlushConsole();
  if (harness.takeFailed) {
    // The run stopped at the frame that could not be written: it failed,
    // so the old record stays.
    Fail(harness.takeError);
    AbandonHarness();
    return 1;
  }
  if (!CommitFrameSinks()) status = 1;
  char error[ERROR_SIZE];
  if (!CloseInputRecord(error, sizeof error)) {
    Fail(error);
    status = 1;
  }
  return status;
}

void ResetHarness() {
  AbandonHarness();
  StopPictures();
  StopTurntable();
  SetOutputBase(AT_FDCWD);
  if (startFolder >= 0) close(startFolder);
  startFolder = -1;
  harness = Harness{};
}
