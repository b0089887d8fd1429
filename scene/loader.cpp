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
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError("%s: cannot open: %s", path, std::strerror(errno));
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetError("%s: not a regular file", path);
    close(fd);
    return false;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    SetError("%s: cannot open: %s", path, std::strerror(errno));
    close(fd);
    return false;
  }
  try {
    out.clear();
    out.reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.insert(out.end(), chunk, chunk + got);
  } catch (const std::bad_alloc&) {
    SetError("%s: out of memory reading %lld bytes", path, static_cast<long long>(info.st_size));
    std::fclose(file);
    return false;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    SetError("%s: read error", path);
    return false;
  }
  return true;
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

// A cursor over the world text with scanf's matching rules.
struct Scanner {
  const char* path;
  const char* text;  // NUL-terminated
  size_t size;
  size_t pos;

  int Line(size_t at) const {
    int line = 1;
    for (size_t i = 0; i < at && i < size; ++i) line += text[i] == '\n';
    return line;
  }
  bool AtSpace() const {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    return pos < size && (c == ' ' || (c >= '\t' && c <= '\r'));
  }
  void SkipSpace() {
    while (AtSpace()) ++pos;
  }
  // A literal run of the pattern; a blank inside it matches any white space.
  bool Match(const char* pattern) {
    for (const char* p = pattern; *p; ++p) {
      if (*p == ' ') {
        SkipSpace();
      } else if (pos < size && text[pos] == *p) {
        ++pos;
      } else {
        return false;
      }
    }
    return true;
  }
  // A number as %f reads it; *start gets where its text begins.
  bool Float(float* out, size_t* start) {
    SkipSpace();
    *start = pos;
    if (pos >= size) return false;
    char* end;
    errno = 0;
    *out = std::strtof(text + pos, &end);
    if (end == text + pos || end != FloatItemEnd(text + pos)) return false;
    pos = static_cast<size_t>(end - text);
    return true;
  }
  // An integer as %i reads it; *start gets where its text begins.
  bool Integer(long* out, size_t* start) {
    SkipSpace();
    *start = pos;
    if (pos >= size) return false;
    char* end;
    errno = 0;
    *out = std::strtol(text + pos, &end, 0);
    if (end == text + pos || end != IntegerItemEnd(text + pos)) return false;
    pos = static_cast<size_t>(end - text);
    return true;
  }
  // One word up to white space; false when there is none. length gets its size.
  bool Word(size_t* start, size_t* length) {
    SkipSpace();
    *start = pos;
    while (pos < size && text[pos] != '\0' && !AtSpace()) ++pos;
    *length = pos - *start;
    return *length > 0;
  }
};

// A position must become a Fixed: strictly inside -32768..32768 world units.
bool CheckPosition(const Scanner& s, size_t at, const char* what, float value) {
  if (!std::isfinite(value)) {
    SetError("%s:%d: %s is not a finite number", s.path, s.Line(at), what);
    return false;
  }
  if (!(value > -32768.0f && value < 32768.0f)) {
    SetError("%s:%d: %s %f is not strictly between -32768 and 32768", s.path, s.Line(at), what,
             static_cast<double>(value));
    return false;
  }
  return true;
}

// An angle indexes the 1024-entry tables once truncated toward zero.
bool CheckAngle(const Scanner& s, size_t at, const char* what, float value) {
  if (!std::isfinite(value)) {
    SetError("%s:%d: %s is not a finite number", s.path, s.Line(at), what);
    return false;
  }
  double whole = std::trunc(static_cast<double>(value));
  if (whole < 0.0 || whole > 1023.0) {
    SetError("%s:%d: %s %f is outside 0..1023", s.path, s.Line(at), what, static_cast<double>(value));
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
    SetError("%s: out of memory for %d vertices", path, vertexCount);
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
    SetError("%s: out of memory for %d polygons", path, polygonCount);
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

int ParseWorld(const char* path, const char* text, size_t size, int flags) {
  const bool echo = flags & WORLD_ECHO;
  Scanner s = {path, text, size, 0};
  float camera[7];
  size_t cameraAt[7];
  size_t at = 0;
  bool ok = s.Match("camera = ");
  for (int i = 0; ok && i < 7; ++i) ok = s.Float(&camera[i], &cameraAt[i]);
  if (!ok) {
    SetError("%s:%d: expected \"camera = X Y Z FX FY FZ W\"", path, s.Line(s.pos));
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
  at = s.pos;
  long count = 0;
  size_t countAt = 0;
  if (!s.Match("objects = ") || !s.Integer(&count, &countAt)) {
    SetError("%s:%d: expected \"objects = N\"", path, s.Line(at));
    return 0;
  }
  // The count as written (strtol clamps what does not fit in a long).
  const int countLength = static_cast<int>(s.pos - countAt);
  const char* countText = text + countAt;
  if (count < 0) {
    SetError("%s:%d: negative object count %.*s", path, s.Line(countAt), countLength, countText);
    return 0;
  }
  if (count > INT_MAX || static_cast<unsigned long>(count) > (size - s.pos) / MIN_OBJECT_LINE + 1) {
    SetError("%s:%d: object count %.*s is more than the file can hold", path, s.Line(countAt), countLength,
             countText);
    return 0;
  }
  objectCount = static_cast<int>(count);
  if (echo) ConsolePrintf("Number of objects = %i\n", objectCount);

  objects = new (std::nothrow) Object[static_cast<size_t>(objectCount)]();
  if (!objects) {
    SetError("%s: out of memory for %d objects", path, objectCount);
    return 0;
  }
  for (int i = 0; i < objectCount; ++i) {
    Object& obj = objects[i];
    s.SkipSpace();
    at = s.pos;
    size_t start, length;
    if (!s.Word(&start, &length)) {
      SetError("%s:%d: the file declares %d objects but has only %d object lines", path, s.Line(at),
               objectCount, i);
      return 0;
    }
    if (length >= OBJECT_NAME_SIZE) {
      SetError("%s:%d: object name of %zu characters (at most %d)", path, s.Line(at), length,
               OBJECT_NAME_SIZE - 1);
      return 0;
    }
    float value[6];
    size_t valueAt[6];
    ok = s.Match(" = ");
    for (int k = 0; ok && k < 6; ++k) ok = s.Float(&value[k], &valueAt[k]);
    if (!ok) {
      SetError("%s:%d: expected \"NAME = X Y Z AX AY AZ\" for object %d", path, s.Line(at), i);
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
    std::memcpy(obj.name, text + start, length);
    obj.name[length] = '\0';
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

int LoadWorldDatabase(const char* path) {
  loadError[0] = '\0';
  std::vector<char> text;
  if (!ReadFile(path, text)) return 0;
  ConsolePrintf("%s world database file opened\n", path);
  size_t size = text.size();
  text.push_back('\0');
  int ok = ParseWorld(path, text.data(), size, WORLD_LOAD_OBJECTS | WORLD_ECHO);
  if (ok) loadError[0] = '\0';
  return ok;
}
