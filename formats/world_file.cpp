#include "formats/world_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fewest bytes an object record can take: a one-character name, one white
// space, "=" and six numbers of at least one character each (numbers may
// touch, as in "1-2"). Bounds the object count a file can really hold.
constexpr size_t MIN_OBJECT_LINE = 9;

bool InsideFixed(double v) { return v > -32768.0 && v < 32768.0; }

void AppendNumber(std::string* out, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %.4f", v);
  *out += buffer;
}

bool Fail(WorldDecoder* d, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(WorldDecoder* d, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(d->error, d->errorSize, format, args);
  va_end(args);
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// End of the input item that %f takes from p: the longest run of characters
// that is, or begins, a valid number, since scanf pushes back only one
// character. The conversion fails unless the whole item is a number, so
// "1e", "0x" and "infin" are matching failures, not the numbers 1, 0, inf.
const char* FloatItemEnd(const char* p) {
  if (*p == '+' || *p == '-') ++p;
  for (const char* word : {"infinity", "nan"}) {
    if (Lower(*p) != word[0]) continue;
    size_t n = 0;
    while (word[n] && Lower(p[n]) == word[n]) ++n;
    p += n;
    if (word[0] == 'n' && n == 3 && *p == '(') {
      ++p;
      while (IsDigit(*p) || (Lower(*p) >= 'a' && Lower(*p) <= 'z') || *p == '_') ++p;
      if (*p == ')') ++p;
    }
    return p;
  }
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (hex) p += 2;
  bool digits = false;
  while (hex ? IsHexDigit(*p) : IsDigit(*p)) ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (hex ? IsHexDigit(*p) : IsDigit(*p)) ++p, digits = true;
  }
  if (digits && Lower(*p) == (hex ? 'p' : 'e')) {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    while (IsDigit(*p)) ++p;
  }
  return p;
}

// End of the input item that %i takes from p (base from the prefix).
const char* IntegerItemEnd(const char* p) {
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    while (IsHexDigit(*p)) ++p;
  } else if (*p == '0') {
    while (*p >= '0' && *p <= '7') ++p;
  } else {
    while (IsDigit(*p)) ++p;
  }
  return p;
}

// ---- The cursor ----------------------------------------------------------------

// The line under the cursor; past the last line end it is the line after.
int Line(const WorldDecoder* d) { return static_cast<int>(d->lineNumber); }
uint64_t Remaining(const WorldDecoder* d) { return d->total - d->lineAt - d->pos; }

// The next line of an image in memory (StartWorldText).
int NextTextLine(void* context, const char** line, size_t* length, char* error, size_t errorSize) {
  auto* d = static_cast<WorldDecoder*>(context);
  const uint64_t at = d->lineAt;  // where the line before ended
  if (at >= d->textSize) return 0;
  const char* start = d->text + at;
  const auto* end = static_cast<const char*>(std::memchr(start, '\n', d->textSize - at));
  const size_t content = end ? static_cast<size_t>(end - start) : d->textSize - at;
  if (content > WORLD_LINE_MAX) {
    std::snprintf(error, errorSize, "%s:%lld: line longer than %zu bytes", d->path, d->lineNumber + 1,
                  WORLD_LINE_MAX);
    return -1;
  }
  *line = start;
  *length = content + (end ? 1 : 0);
  return 1;
}

// Moves to the next line; false at the end of the text or on a failure.
bool Advance(WorldDecoder* d) {
  if (d->ended) return false;
  const bool hadLineEnd = d->length > 0 && d->line[d->length - 1] == '\n';
  d->lineAt += d->length;
  d->line = "";
  d->length = d->pos = 0;
  const char* line = nullptr;
  size_t length = 0;
  const int got = d->source(d->context, &line, &length, d->error, d->errorSize);
  if (got > 0) {
    d->line = line;
    d->length = length;
    ++d->lineNumber;
    return true;
  }
  d->ended = true;
  d->failed = got < 0;
  if (hadLineEnd || d->lineNumber == 0) ++d->lineNumber;
  return false;
}

bool AtSpace(const WorldDecoder* d) {
  unsigned char c = static_cast<unsigned char>(d->line[d->pos]);
  return d->pos < d->length && (c == ' ' || (c >= '\t' && c <= '\r'));
}

void SkipSpace(WorldDecoder* d) {
  for (;;) {
    while (AtSpace(d)) ++d->pos;
    if (d->pos < d->length || !Advance(d)) return;
  }
}

// A literal run of the pattern; a blank inside it matches any white space.
bool Match(WorldDecoder* d, const char* pattern) {
  for (const char* p = pattern; *p; ++p) {
    if (*p == ' ') {
      SkipSpace(d);
    } else if (d->pos < d->length && d->line[d->pos] == *p) {
      ++d->pos;
    } else {
      return false;
    }
  }
  return true;
}

// One number item: parse reads it as the scanf conversion would, itemEnd
// finds where that conversion's text ends; the two must agree. *at gets
// the line its text begins on.
template <typename T, typename Parse>
bool Number(WorldDecoder* d, T* out, int* at, Parse parse, const char* (*itemEnd)(const char*)) {
  SkipSpace(d);
  *at = Line(d);
  d->itemStart = d->pos;
  if (d->pos >= d->length) return false;
  const char* item = d->line + d->pos;
  char* end;
  errno = 0;
  *out = parse(item, &end);
  if (end == item || end != itemEnd(item)) return false;
  d->pos = static_cast<size_t>(end - d->line);
  return true;
}

// A number as %f reads it.
bool Float(WorldDecoder* d, float* out, int* at) {
  return Number(
      d, out, at, [](const char* p, char** e) { return std::strtof(p, e); }, FloatItemEnd);
}

// An integer as %i reads it.
bool Integer(WorldDecoder* d, long* out, int* at) {
  return Number(
      d, out, at, [](const char* p, char** e) { return std::strtol(p, e, 0); }, IntegerItemEnd);
}

// One word up to white space; false when there is none. The word stays
// valid until the cursor leaves its line.
bool Word(WorldDecoder* d, const char** start, size_t* wordLength) {
  SkipSpace(d);
  *start = d->line + d->pos;
  while (d->pos < d->length && d->line[d->pos] != '\0' && !AtSpace(d)) ++d->pos;
  *wordLength = static_cast<size_t>(d->line + d->pos - *start);
  return *wordLength > 0;
}

// After a number that did not read: what the cursor is at, as
// "; found "TEXT" where WHAT was expected", with " (line N)" when that is
// not the statement's line start.
void DescribeFound(const WorldDecoder* d, int start, const char* what, char* out, size_t size) {
  const int at = Line(d);
  char where[32] = "";
  if (at != start) std::snprintf(where, sizeof where, " (line %d)", at);
  if (d->pos >= d->length) {
    std::snprintf(out, size, "; found the end of the file where %s was expected", what);
    return;
  }
  const char* item = d->line + d->pos;
  size_t n = 0;
  while (d->pos + n < d->length && item[n] > ' ' && item[n] <= '~') ++n;
  if (n == 0) {
    std::snprintf(out, size, "; found byte 0x%02X where %s was expected%s",
                  static_cast<unsigned char>(item[0]), what, where);
    return;
  }
  constexpr size_t SHOWN = 32;
  std::snprintf(out, size, "; found \"%.*s%s\" where %s was expected%s",
                static_cast<int>(n < SHOWN ? n : SHOWN), item, n > SHOWN ? "..." : "", what, where);
}

// ---- The rules ---------------------------------------------------------------------

// A position must become a Fixed: strictly inside -32768..32768 world units.
bool CheckPosition(WorldDecoder* d, int at, const char* what, float value) {
  if (!std::isfinite(value)) return Fail(d, "%s:%d: %s is not a finite number", d->path, at, what);
  if (!(value > -32768.0f && value < 32768.0f)) {
    return Fail(d, "%s:%d: %s %f is not strictly between -32768 and 32768", d->path, at, what,
                static_cast<double>(value));
  }
  return true;
}

// An angle indexes the 1024-entry tables once truncated toward zero.
bool CheckAngle(WorldDecoder* d, int at, const char* what, float value) {
  if (!std::isfinite(value)) return Fail(d, "%s:%d: %s is not a finite number", d->path, at, what);
  double whole = std::trunc(static_cast<double>(value));
  if (whole < 0.0 || whole > 1023.0)
    return Fail(d, "%s:%d: %s %f is outside 0..1023", d->path, at, what, static_cast<double>(value));
  return true;
}

}  // namespace

// ---- Writing ------------------------------------------------------------------------

bool CheckWorld(const World& world, std::string* error) {
  if (world.objects.empty()) {
    *error = "a world needs at least one object";
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (!InsideFixed(world.camera[i]) || !InsideFixed(world.focus[i])) {
      *error = "camera or focus position outside -32768..32768";
      return false;
    }
  }
  for (size_t k = 0; k < world.objects.size(); ++k) {
    const WorldObject& o = world.objects[k];
    std::string which = "object " + std::to_string(k) + " (" + o.file + ")";
    if (o.file.empty() || o.file.size() > static_cast<size_t>(WORLD_NAME_MAX)) {
      *error = which + ": file name must have 1 to 159 characters";
      return false;
    }
    for (char c : o.file) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        *error = which + ": file name must not contain white space";
        return false;
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (!InsideFixed(o.position[i])) {
        *error = which + ": position outside -32768..32768";
        return false;
      }
      if (o.angles[i] < 0 || o.angles[i] > 1023) {
        *error = which + ": angle outside 0..1023";
        return false;
      }
    }
  }
  return true;
}

std::string FormatWorld(const World& world) {
  std::string out = "camera =";
  for (double v : world.camera) AppendNumber(&out, v);
  for (double v : world.focus) AppendNumber(&out, v);
  AppendNumber(&out, 0.0);  // the seventh number is read and echoed, nothing more
  out += "\nobjects = " + std::to_string(world.objects.size()) + "\n";
  for (const WorldObject& o : world.objects) {
    out += o.file + " =";
    for (double v : o.position) AppendNumber(&out, v);
    for (int a : o.angles) out += " " + std::to_string(a);
    out += "\n";
  }
  return out;
}

// ---- Reading ------------------------------------------------------------------------

void StartWorld(WorldDecoder* d, const char* path, WorldLineSource source, void* context, uint64_t total,
                char* error, size_t errorSize) {
  *d = {};
  d->path = path;
  d->source = source;
  d->context = context;
  d->error = error;
  d->errorSize = errorSize;
  d->total = total;
  d->line = "";
}

void StartWorldText(WorldDecoder* d, const char* path, const char* text, size_t size, char* error,
                    size_t errorSize) {
  StartWorld(d, path, NextTextLine, d, size, error, errorSize);
  d->text = text;
  d->textSize = size;
}

bool DecodeWorldCamera(WorldDecoder* d, WorldCamera* camera) {
  static const char* const numbers[7] = {"X", "Y", "Z", "FX", "FY", "FZ", "W"};
  Advance(d);
  const int at = Line(d);
  int cameraAt[7];
  bool ok = Match(d, "camera = ");
  const bool named = ok;
  int i = 0;
  for (; ok && i < 7; ++i) ok = Float(d, &camera->values[i], &cameraAt[i]);
  if (d->failed) return false;
  if (!ok) {
    char found[96] = "";
    if (named) DescribeFound(d, at, numbers[i - 1], found, sizeof found);
    return Fail(d, "%s:%d: expected \"camera = X Y Z FX FY FZ W\"%s", d->path, at, found);
  }
  static const char* const names[6] = {"camera x", "camera y", "camera z", "focus x", "focus y", "focus z"};
  for (int i = 0; i < 6; ++i) {
    if (!CheckPosition(d, cameraAt[i], names[i], camera->values[i])) return false;
  }
  return true;
}

bool DecodeWorldCount(WorldDecoder* d, int* count) {
  SkipSpace(d);
  const int at = Line(d);
  long value = 0;
  int countAt = 0;
  const bool named = Match(d, "objects = ");
  const bool ok = named && Integer(d, &value, &countAt);
  if (d->failed) return false;
  if (!ok) {
    char found[96] = "";
    if (named) DescribeFound(d, at, "N", found, sizeof found);
    return Fail(d, "%s:%d: expected \"objects = N\"%s", d->path, at, found);
  }
  // The count as written (strtol clamps what does not fit in a long).
  char countText[64];
  std::snprintf(countText, sizeof countText, "%.*s", static_cast<int>(d->pos - d->itemStart),
                d->line + d->itemStart);
  if (value < 0) return Fail(d, "%s:%d: negative object count %s", d->path, countAt, countText);
  if (value > INT_MAX || static_cast<unsigned long>(value) > Remaining(d) / MIN_OBJECT_LINE + 1)
    return Fail(d, "%s:%d: object count %s is more than the file can hold", d->path, countAt, countText);
  d->count = static_cast<int>(value);
  *count = d->count;
  return true;
}

bool DecodeWorldObject(WorldDecoder* d, int index, WorldEntry* entry) {
  SkipSpace(d);
  const int at = Line(d);
  entry->line = at;
  const char* word;
  size_t length;
  bool ok = Word(d, &word, &length);
  if (d->failed) return false;
  if (!ok) {
    return Fail(d, "%s:%d: the file declares %d objects but has only %d object lines", d->path, at, d->count,
                index);
  }
  if (length > static_cast<size_t>(WORLD_NAME_MAX))
    return Fail(d, "%s:%d: object name of %zu characters (at most %d)", d->path, at, length, WORLD_NAME_MAX);
  std::memcpy(entry->name, word, length);  // the word's line may go before the numbers are read
  entry->name[length] = '\0';
  static const char* const numbers[6] = {"X", "Y", "Z", "AX", "AY", "AZ"};
  int valueAt[6];
  ok = Match(d, " = ");
  const bool named = ok;
  int k = 0;
  for (; ok && k < 6; ++k) ok = Float(d, &entry->values[k], &valueAt[k]);
  if (d->failed) return false;
  if (!ok) {
    char found[96] = "";
    if (named) DescribeFound(d, at, numbers[k - 1], found, sizeof found);
    return Fail(d, "%s:%d: expected \"NAME = X Y Z AX AY AZ\" for object %d%s", d->path, at, index, found);
  }
  static const char* const axes[3] = {"x", "y", "z"};
  char what[48];
  for (k = 0; k < 3; ++k) {
    std::snprintf(what, sizeof what, "object %d position %s", index, axes[k]);
    if (!CheckPosition(d, valueAt[k], what, entry->values[k])) return false;
  }
  for (k = 3; k < 6; ++k) {
    std::snprintf(what, sizeof what, "object %d angle about %s", index, axes[k - 3]);
    if (!CheckAngle(d, valueAt[k], what, entry->values[k])) return false;
  }
  return true;
}

bool DecodeWorld(const char* path, const char* text, size_t size, World* world, char* error,
                 size_t errorSize) {
  WorldDecoder d;
  StartWorldText(&d, path, text, size, error, errorSize);
  WorldCamera camera;
  int count = 0;
  if (!DecodeWorldCamera(&d, &camera) || !DecodeWorldCount(&d, &count)) return false;
  for (int i = 0; i < 3; ++i) {
    world->camera[static_cast<size_t>(i)] = camera.values[i];
    world->focus[static_cast<size_t>(i)] = camera.values[i + 3];
  }
  world->objects.clear();
  for (int i = 0; i < count; ++i) {
    WorldEntry entry;
    if (!DecodeWorldObject(&d, i, &entry)) return false;
    WorldObject object;
    object.file = entry.name;
    for (size_t k = 0; k < 3; ++k) {
      object.position[k] = entry.values[k];
      object.angles[k] = static_cast<int>(entry.values[k + 3]);
    }
    world->objects.push_back(object);
  }
  return true;
}
