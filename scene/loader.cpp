#include "scene/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/platform/console.h"
#include "formats/input.h"
#include "formats/object_file.h"

char loadError[LOAD_ERROR_SIZE];

namespace {

// Fewest bytes an object record can take: a one-character name, one white
// space, "=" and six numbers of at least one character each (numbers may
// touch, as in "1-2"). Bounds the object count a file can really hold.
constexpr size_t MIN_OBJECT_LINE = 9;

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(loadError, sizeof loadError, format, args);
  va_end(args);
}

// Reads a whole regular file; false with loadError set. The open does not
// block, so a name that is a FIFO or a device is refused instead of waiting.
bool ReadFile(const char* path, std::vector<char>& out) {
  uint64_t size = 0;
  const int fd = OpenInputFile(path, &size, loadError, sizeof loadError);
  if (fd < 0) return false;
  bool ok = true;
  try {
    out.clear();
    out.reserve(static_cast<size_t>(size));
    char chunk[65536];
    long long got;
    while ((got = ReadInput(fd, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + got);
    if (got < 0) {
      SetError("%s: read error: %s", path, std::strerror(errno));
      ok = false;
    }
  } catch (const std::bad_alloc&) {
    SetError("out of memory reading %s (%llu bytes)", path, static_cast<unsigned long long>(size));
    ok = false;
  }
  close(fd);
  return ok;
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

// A cursor over the world text with scanf's matching rules, one line at a
// time: from the file through a LineReader, or from an image in memory.
// Every item (number, word, literal) lies within one line, since a line end
// is white space; only the blanks of a pattern move on to the next line.
// Lines are at most INPUT_LINE_MAX bytes in both cases.
struct Scanner {
  const char* path;
  LineReader* file;  // the world file, or null for the image below
  const char* text;  // image in memory, NUL after its size bytes
  size_t size;
  uint64_t total;            // bytes of the whole text
  const char* line = "";     // the current line, its '\n' included, NUL after
  size_t length = 0;         // bytes of line
  size_t pos = 0;            // cursor in line
  uint64_t lineAt = 0;       // offset of line[0] in the text
  long long lineNumber = 0;  // of the line under the cursor, from 1
  bool ended = false;        // no more lines (or a failure)
  bool failed = false;       // a line too long or a read error, loadError says which
  size_t itemStart = 0;      // where the last number's text begins in line

  // The line under the cursor; past the last line end it is the line after.
  int Line() const { return static_cast<int>(lineNumber); }
  uint64_t Remaining() const { return total - lineAt - pos; }

  // Moves to the next line; false at the end of the text or on a failure.
  bool Advance() {
    if (ended) return false;
    const bool hadLineEnd = length > 0 && line[length - 1] == '\n';
    lineAt += length;
    line = "";
    length = pos = 0;
    int got;
    if (file) {
      got = NextLine(file, loadError, sizeof loadError);
      if (got > 0) {
        line = file->line;
        length = file->length;
      }
    } else {
      got = 0;
      if (lineAt < size) {
        const char* start = text + lineAt;
        const auto* end = static_cast<const char*>(std::memchr(start, '\n', size - lineAt));
        const size_t content = end ? static_cast<size_t>(end - start) : size - lineAt;
        if (content > INPUT_LINE_MAX) {
          SetError("%s:%lld: line longer than %zu bytes", path, lineNumber + 1, INPUT_LINE_MAX);
          got = -1;
        } else {
          line = start;
          length = content + (end ? 1 : 0);
          got = 1;
        }
      }
    }
    if (got > 0) {
      ++lineNumber;
      return true;
    }
    ended = true;
    failed = got < 0;
    if (hadLineEnd || lineNumber == 0) ++lineNumber;
    return false;
  }
  bool AtSpace() const {
    unsigned char c = static_cast<unsigned char>(line[pos]);
    return pos < length && (c == ' ' || (c >= '\t' && c <= '\r'));
  }
  void SkipSpace() {
    for (;;) {
      while (AtSpace()) ++pos;
      if (pos < length || !Advance()) return;
    }
  }
  // A literal run of the pattern; a blank inside it matches any white space.
  bool Match(const char* pattern) {
    for (const char* p = pattern; *p; ++p) {
      if (*p == ' ') {
        SkipSpace();
      } else if (pos < length && line[pos] == *p) {
        ++pos;
      } else {
        return false;
      }
    }
    return true;
  }
  // A number as %f reads it; *at gets the line its text begins on.
  bool Float(float* out, int* at) {
    SkipSpace();
    *at = Line();
    itemStart = pos;
    if (pos >= length) return false;
    char* end;
    errno = 0;
    *out = std::strtof(line + pos, &end);
    if (end == line + pos || end != FloatItemEnd(line + pos)) return false;
    pos = static_cast<size_t>(end - line);
    return true;
  }
  // An integer as %i reads it; *at gets the line its text begins on.
  bool Integer(long* out, int* at) {
    SkipSpace();
    *at = Line();
    itemStart = pos;
    if (pos >= length) return false;
    char* end;
    errno = 0;
    *out = std::strtol(line + pos, &end, 0);
    if (end == line + pos || end != IntegerItemEnd(line + pos)) return false;
    pos = static_cast<size_t>(end - line);
    return true;
  }
  // One word up to white space; false when there is none. The word stays
  // valid until the cursor leaves its line.
  bool Word(const char** start, size_t* wordLength) {
    SkipSpace();
    *start = line + pos;
    while (pos < length && line[pos] != '\0' && !AtSpace()) ++pos;
    *wordLength = static_cast<size_t>(line + pos - *start);
    return *wordLength > 0;
  }
};

// A position must become a Fixed: strictly inside -32768..32768 world units.
bool CheckPosition(const Scanner& s, int at, const char* what, float value) {
  if (!std::isfinite(value)) {
    SetError("%s:%d: %s is not a finite number", s.path, at, what);
    return false;
  }
  if (!(value > -32768.0f && value < 32768.0f)) {
    SetError("%s:%d: %s %f is not strictly between -32768 and 32768", s.path, at, what,
             static_cast<double>(value));
    return false;
  }
  return true;
}

// An angle indexes the 1024-entry tables once truncated toward zero.
bool CheckAngle(const Scanner& s, int at, const char* what, float value) {
  if (!std::isfinite(value)) {
    SetError("%s:%d: %s is not a finite number", s.path, at, what);
    return false;
  }
  double whole = std::trunc(static_cast<double>(value));
  if (whole < 0.0 || whole > 1023.0) {
    SetError("%s:%d: %s %f is outside 0..1023", s.path, at, what, static_cast<double>(value));
    return false;
  }
  return true;
}

Fixed ToFixed(float value) { return static_cast<Fixed>(static_cast<double>(value) * 65536.0); }

}  // namespace

int ParseObject(const char* path, const uint8_t* data, size_t size, Object* obj) {
  static const uint8_t header[OBJECT_HEADER_BYTES] = {OBJECT_MAGIC[0], OBJECT_MAGIC[1], OBJECT_MAGIC[2],
                                                      OBJECT_VERSION, 0};
  if (size == 0) {
    SetError("%s: empty file, not an object file", path);
    return 0;
  }
  if (size < OBJECT_HEADER_BYTES && std::memcmp(data, header, size) == 0) {
    SetError("%s: truncated: the file is %zu bytes, the header alone is 5", path, size);
    return 0;
  }
  if (size < sizeof OBJECT_MAGIC || std::memcmp(data, OBJECT_MAGIC, sizeof OBJECT_MAGIC) != 0) {
    SetError("%s: not an object file (no \"ZAF\" header)", path);
    return 0;
  }
  if (data[3] != OBJECT_VERSION) {
    SetError("%s: unsupported object file version %d (expected 2)", path, data[3]);
    return 0;
  }
  if (data[4] != 0) {
    SetError("%s: bad object file header (byte 4 is %d, expected 0)", path, data[4]);
    return 0;
  }
  if (size < OBJECT_VERTICES_AT) {
    SetError("%s: truncated before the vertex count", path);
    return 0;
  }
  int32_t vertexCount = ReadLe32(data + OBJECT_HEADER_BYTES);
  if (vertexCount < 0) {
    SetError("%s: negative vertex count %d", path, vertexCount);
    return 0;
  }
  size_t vertexBytes = static_cast<size_t>(vertexCount) * OBJECT_VERTEX_BYTES;
  if (vertexBytes > size - OBJECT_VERTICES_AT) {
    SetError("%s: truncated: %d vertices announced, the file is %zu bytes", path, vertexCount, size);
    return 0;
  }
  if (size - OBJECT_VERTICES_AT - vertexBytes < OBJECT_COUNT_BYTES) {
    SetError("%s: truncated before the polygon count", path);
    return 0;
  }
  const uint8_t* p = data + OBJECT_VERTICES_AT + vertexBytes;
  int32_t polygonCount = ReadLe32(p);
  p += OBJECT_COUNT_BYTES;
  if (polygonCount < 0) {
    SetError("%s: negative polygon count %d", path, polygonCount);
    return 0;
  }
  size_t rest = size - OBJECT_FIXED_BYTES - vertexBytes;
  if (static_cast<size_t>(polygonCount) > rest / OBJECT_TRIANGLE_BYTES) {
    SetError("%s: truncated: %d polygons announced, the file is %zu bytes", path, polygonCount, size);
    return 0;
  }
  for (int32_t i = 0; i < polygonCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      int32_t index =
          ReadLe32(p + static_cast<size_t>(i) * OBJECT_TRIANGLE_BYTES + static_cast<size_t>(k) * 4);
      if (vertexCount == 0) {
        SetError("%s: polygon %d corner %d: vertex index %d, but the object has no vertices", path, i, k,
                 index);
        return 0;
      }
      if (index < 0 || index >= vertexCount) {
        SetError("%s: polygon %d corner %d: vertex index %d outside 0..%d", path, i, k, index,
                 vertexCount - 1);
        return 0;
      }
    }
  }

  obj->vertexCount = vertexCount;
  obj->vertices = new (std::nothrow) Vertex[static_cast<size_t>(vertexCount)]();
  if (!obj->vertices) {
    SetError("out of memory for %d vertices of %s", vertexCount, path);
    return 0;
  }
  const uint8_t* w = data + OBJECT_VERTICES_AT;
  for (int32_t i = 0; i < vertexCount; ++i, w += OBJECT_VERTEX_BYTES) {
    Vertex& v = obj->vertices[i];
    v.x = WrapNeg(ReadLe32(w + 4 * FILE_WORD_X));
    v.z = WrapNeg(ReadLe32(w + 4 * FILE_WORD_Z));
    v.y = ReadLe32(w + 4 * FILE_WORD_Y);
  }
  obj->polygonCount = polygonCount;
  obj->polygons = new (std::nothrow) Polygon[static_cast<size_t>(polygonCount)]();
  if (!obj->polygons) {
    SetError("out of memory for %d polygons of %s", polygonCount, path);
    return 0;
  }
  for (int32_t i = 0; i < polygonCount; ++i, p += OBJECT_TRIANGLE_BYTES) {
    Polygon& poly = obj->polygons[i];
    for (int k = 0; k < 3; ++k) poly.v[k] = &obj->vertices[ReadLe32(p + k * 4)];
    poly.color = p[OBJECT_TRIANGLE_BYTES - 1];
  }
  return 1;
}

int LoadObject(const char* path, Object* obj) {
  std::vector<char> data;
  if (!ReadFile(path, data)) return 0;
  if (!ParseObject(path, reinterpret_cast<const uint8_t*>(data.data()), data.size(), obj)) return 0;
  ConsolePrintf("Object %s has %i verties and %i polygons\n", obj->name, obj->vertexCount, obj->polygonCount);
  return 1;
}

namespace {

// Grows the object table to hold at least need records, at most declared:
// the table follows the object lines actually parsed, never the count alone.
bool GrowObjects(int need, int declared, int* capacity) {
  if (need <= *capacity) return true;
  int grown = *capacity < 8 ? 8 : *capacity;
  while (grown < need) grown = grown > INT_MAX / 2 ? INT_MAX : grown * 2;
  if (grown > declared) grown = declared;
  Object* table = new (std::nothrow) Object[static_cast<size_t>(grown)]();
  if (!table) return false;
  if (*capacity > 0) {
    for (int i = 0; i < *capacity; ++i) table[i] = objects[i];
    delete[] objects;
  }
  objects = table;
  *capacity = grown;
  return true;
}

// The world text through the scanner; ParseWorld and LoadWorldDatabase
// differ only in where the lines come from.
int ParseWorldText(Scanner& s, int flags) {
  const char* path = s.path;
  const bool echo = flags & WORLD_ECHO;
  s.Advance();
  float camera[7];
  int cameraAt[7];
  bool ok = s.Match("camera = ");
  for (int i = 0; ok && i < 7; ++i) ok = s.Float(&camera[i], &cameraAt[i]);
  if (s.failed) return 0;
  if (!ok) {
    SetError("%s:%d: expected \"camera = X Y Z FX FY FZ W\"", path, s.Line());
    return 0;
  }
  static const char* const cameraNames[6] = {"camera x", "camera y", "camera z",
                                             "focus x",  "focus y",  "focus z"};
  for (int i = 0; i < 6; ++i) {
    if (!CheckPosition(s, cameraAt[i], cameraNames[i], camera[i])) return 0;
  }
  cameraX = ToFixed(camera[0]);
  cameraY = ToFixed(camera[1]);
  cameraZ = ToFixed(camera[2]);
  focusX = ToFixed(camera[3]);
  focusY = ToFixed(camera[4]);
  focusZ = ToFixed(camera[5]);
  if (echo) {
    ConsolePrintf("camera = %f %f %f %f %f %f %f\n", static_cast<double>(camera[0]),
                  static_cast<double>(camera[1]), static_cast<double>(camera[2]),
                  static_cast<double>(camera[3]), static_cast<double>(camera[4]),
                  static_cast<double>(camera[5]), static_cast<double>(camera[6]));
  }

  s.SkipSpace();
  int at = s.Line();
  long count = 0;
  int countAt = 0;
  ok = s.Match("objects = ") && s.Integer(&count, &countAt);
  if (s.failed) return 0;
  if (!ok) {
    SetError("%s:%d: expected \"objects = N\"", path, at);
    return 0;
  }
  // The count as written (strtol clamps what does not fit in a long).
  char countText[64];
  std::snprintf(countText, sizeof countText, "%.*s", static_cast<int>(s.pos - s.itemStart),
                s.line + s.itemStart);
  if (count < 0) {
    SetError("%s:%d: negative object count %s", path, countAt, countText);
    return 0;
  }
  if (count > INT_MAX || static_cast<unsigned long>(count) > s.Remaining() / MIN_OBJECT_LINE + 1) {
    SetError("%s:%d: object count %s is more than the file can hold", path, countAt, countText);
    return 0;
  }
  const int declared = static_cast<int>(count);
  if (echo) ConsolePrintf("Number of objects = %i\n", declared);

  // objectCount covers the records in the table that hold parsed lines, so
  // a failed load leaves a table FreeWorld can walk.
  int capacity = 0;
  objectCount = 0;
  if (declared == 0) objects = new (std::nothrow) Object[0]();
  for (int i = 0; i < declared; ++i) {
    s.SkipSpace();
    at = s.Line();
    const char* word;
    size_t length;
    ok = s.Word(&word, &length);
    if (s.failed) return 0;
    if (!ok) {
      SetError("%s:%d: the file declares %d objects but has only %d object lines", path, at, declared, i);
      return 0;
    }
    if (length >= OBJECT_NAME_SIZE) {
      SetError("%s:%d: object name of %zu characters (at most %d)", path, at, length, OBJECT_NAME_SIZE - 1);
      return 0;
    }
    char name[OBJECT_NAME_SIZE];
    std::memcpy(name, word, length);  // the word's line may go before the numbers are read
    name[length] = '\0';
    float value[6];
    int valueAt[6];
    ok = s.Match(" = ");
    for (int k = 0; ok && k < 6; ++k) ok = s.Float(&value[k], &valueAt[k]);
    if (s.failed) return 0;
    if (!ok) {
      SetError("%s:%d: expected \"NAME = X Y Z AX AY AZ\" for object %d", path, at, i);
      return 0;
    }
    static const char* const axes[3] = {"x", "y", "z"};
    char what[48];
    for (int k = 0; k < 3; ++k) {
      std::snprintf(what, sizeof what, "object %d position %s", i, axes[k]);
      if (!CheckPosition(s, valueAt[k], what, value[k])) return 0;
    }
    for (int k = 3; k < 6; ++k) {
      std::snprintf(what, sizeof what, "object %d angle about %s", i, axes[k - 3]);
      if (!CheckAngle(s, valueAt[k], what, value[k])) return 0;
    }
    if (!GrowObjects(i + 1, declared, &capacity)) {
      SetError("out of memory for %d objects at %s:%d", i + 1, path, at);
      return 0;
    }
    objectCount = i + 1;
    Object& obj = objects[i];
    std::memcpy(obj.name, name, length + 1);
    obj.posX = ToFixed(value[0]);
    obj.posY = ToFixed(value[1]);
    obj.posZ = ToFixed(value[2]);
    obj.angleX = static_cast<int>(value[3]);
    obj.angleY = static_cast<int>(value[4]);
    obj.angleZ = static_cast<int>(value[5]);
    if (echo) {
      ConsolePrintf("%s = %f %f %f %f %f %f\n", obj.name, static_cast<double>(value[0]),
                    static_cast<double>(value[1]), static_cast<double>(value[2]),
                    static_cast<double>(value[3]), static_cast<double>(value[4]),
                    static_cast<double>(value[5]));
    }
    if ((flags & WORLD_LOAD_OBJECTS) && !LoadObject(obj.name, &obj)) return 0;
  }
  return 1;
}

}  // namespace

int ParseWorld(const char* path, const char* text, size_t size, int flags) {
  Scanner s = {path, nullptr, text, size, size};
  return ParseWorldText(s, flags);
}

int LoadWorldDatabase(const char* path) {
  loadError[0] = '\0';
  static LineReader reader;  // 70 KB: kept off the stack
  if (!OpenLines(&reader, path, loadError, sizeof loadError)) return 0;
  ConsolePrintf("%s world database file opened\n", path);
  Scanner s = {path, &reader, nullptr, 0, reader.size};
  const int ok = ParseWorldText(s, WORLD_LOAD_OBJECTS | WORLD_ECHO);
  CloseLines(&reader);
  if (ok) loadError[0] = '\0';
  return ok;
}
