/*
 * Gives the loop one key and mouse reading per iteration, either from a script held in memory or
 * from the live key queue and mouse counters, and can write readings out in the same text format.
 * The state is shared by the whole file: a script is parsed completely before replay is switched
 * on, each replayed reading consumes one entry, and the iteration limit counts readings from both
 * sources. A record stays open until CloseInputRecord or ResetInput closes it.
 */
#include "app/platform/input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/pc.h"

namespace {

std::vector<LoopInput> script;
bool scriptActive = false;
size_t scriptNext = 0;
FILE* recordFile = nullptr;
std::string recordPath;
long iterationLimit = 0;
long iterationsRead = 0;

// Moves p past the number only on success. A blank or the end of the line must follow the digits,
// so "12x" fails instead of leaving "x" for the next field.
bool ParseNumber(const char*& p, long long low, long long high, long long* out) {
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  char* end;
  // strtoll sets errno on overflow but does not clear it, so a stale ERANGE would reject a valid
  // number.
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
  script.clear();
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
    // The fields are read in file order and the first bad one stops the rest: "-1 3 -2 1" gives no
    // key, motion 3 and -2, and the left button held.
    ok = ParseNumber(p, -1, 255, &key) && ParseNumber(p, -32768, 32767, &dx) &&
         ParseNumber(p, -32768, 32767, &dy) && ParseNumber(p, 0, 0xFFFFFFFFll, &buttons);
    while (ok && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (ok && *p != '\0') ok = false;
    if (ok) {
      script.push_back({static_cast<int>(key), static_cast<int16_t>(dx), static_cast<int16_t>(dy),
                        static_cast<uint32_t>(buttons)});
    }
  }
  bool readError = std::ferror(file) != 0;
  std::fclose(file);
  // Tested before the syntax result, because a failed read also ends the line early and could pass
  // for a malformed one.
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
  if (script.empty()) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: the script has no input lines", path);
    return false;
  }
  scriptActive = true;
  scriptNext = 0;
  return true;
}

bool OpenInputRecord(const char* path, char* error, int errorSize) {
  recordFile = std::fopen(path, "w");
  if (!recordFile) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: cannot write: %s", path, std::strerror(errno));
    return false;
  }
  recordPath = path;
  std::fputs("# KEY DX DY BUTTONS, one line per loop iteration\n", recordFile);
  return true;
}

void SetIterationLimit(long iterations) { iterationLimit = iterations; }

// During replay the caller must stop once lastIteration is set: the next call would index past the
// end of the script.
void ReadLoopInput(LoopInput* input, bool* lastIteration) {
  if (scriptActive) {
    *input = script[scriptNext++];
    // Keep the window responsive and honour a close while replaying.
    int16_t ignoredX, ignoredY;
    MouseMotion(&ignoredX, &ignoredY);
    if (quitRequested) input->key = 27;
    *lastIteration = scriptNext >= script.size();
  } else {
    input->key = -1;
    // ReadKey waits when the queue is empty, so it is called only after KeyWaiting has seen a
    // code.
    if (KeyWaiting()) input->key = ReadKey();
    if (quitRequested) input->key = 27;
    // This polls and paces the host, so it comes before MouseButtons to make the button word as
    // fresh as the motion.
    MouseMotion(&input->dx, &input->dy);
    input->buttons = MouseButtons();
    *lastIteration = false;
  }
  ++iterationsRead;
  if (iterationLimit > 0 && iterationsRead >= iterationLimit) *lastIteration = true;
}

void RecordLoopInput(const LoopInput& input) {
  if (recordFile) std::fprintf(recordFile, "%d %d %d %u\n", input.key, input.dx, input.dy, input.buttons);
}

bool CloseInputRecord(char* error, int errorSize) {
  if (!recordFile) return true;
  bool ok = !std::ferror(recordFile);
  // fclose stands first in the condition so that the file is closed even after an earlier write
  // error; it also reports failures of the final flush.
  ok = std::fclose(recordFile) == 0 && ok;
  recordFile = nullptr;
  if (!ok) std::snprintf(error, static_cast<size_t>(errorSize), "%s: write error", recordPath.c_str());
  return ok;
}

void ResetInput() {
  script.clear();
  scriptActive = false;
  scriptNext = 0;
  if (recordFile) std::fclose(recordFile);
  recordFile = nullptr;
  iterationLimit = 0;
  iterationsRead = 0;
}
