// Fuzz target: the world file decoder on arbitrary text, and the loader
// that calls it.
//
// Checks four things on every input:
// - an accepted world holds only what the scene tables can use (names that
//   fit their field, angles that index the tables);
// - a rejected world is reported in a message that starts with the file name;
// - the decoder agrees with the C library's fscanf running the three line
//   patterns followed by the range rules: same verdict, same names, same
//   values and angles;
// - the loader (without object files) agrees with the decoder: same verdict,
//   same message, the same Fixed values in the scene tables, no geometry. Inputs with a NUL byte are left out
//   (a name cannot hold one), and so are numbers glibc reads where standard C scanf fails: "1e", "0x",
//   "0x1p", "infin" or "nan(" as an input item, and inputs with a line longer than the parser's bound.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/world_file.h"
#include "scene/loader.h"

namespace {

constexpr char PATH[] = "fuzz.wdb";

char error[LOAD_ERROR_SIZE];

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_world: %s (decoder: %s; loader: %s)\n", what, error, loadError);
  std::abort();
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the text holds a number item that glibc's scanf reads but
// standard scanf rejects: a cut exponent, a bare or cut hexadecimal prefix,
// a cut "infinity" or a "nan(" sequence.
bool HasLibcQuirk(const std::string& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = Lower(t[i]);
    const char* rest = t.c_str() + i + 1;
    const bool signThenNonDigit = (*rest == '+' || *rest == '-') ? !IsDigit(rest[1]) : !IsDigit(*rest);
    const char before = i > 0 ? t[i - 1] : ' ';
    if (c == 'e' && (IsDigit(before) || before == '.') && signThenNonDigit) return true;
    if (c == 'p' && (IsHex(before) || before == '.') && signThenNonDigit) return true;
    if (c == 'x' && i > 0 && t[i - 1] == '0' && !IsHex(*rest)) return true;
    if (c == 'i' && Lower(rest[0]) == 'n' && Lower(rest[1]) == 'f' && Lower(rest[2]) == 'i') return true;
    if (c == 'n' && Lower(rest[0]) == 'a' && Lower(rest[1]) == 'n' && rest[2] == '(') return true;
  }
  return false;
}

bool HasLongLine(const std::string& t) {
  size_t start = 0;
  for (;;) {
    const size_t end = t.find('\n', start);
    if ((end == std::string::npos ? t.size() : end) - start > WORLD_LINE_MAX) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool InRange(float v) { return v > -32768.0f && v < 32768.0f; }
Fixed ToFixed(float v) { return static_cast<Fixed>(static_cast<double>(v) * 65536.0); }

struct Reference {
  float camera[7];
  struct Line {
    std::string name;
    float v[6];
  };
  std::vector<Line> lines;
};

// The world read with fscanf and the three patterns, then the range rules.
bool ReferenceParse(const std::string& text, Reference* out) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) return false;
  float* c = out->camera;
  bool ok =
      std::fscanf(f, "camera = %f %f %f %f %f %f %f\n", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]) == 7;
  long count = 0;
  ok = ok && std::fscanf(f, "objects = %li\n", &count) == 1 && count >= 0 && count <= INT32_MAX;
  std::vector<char> name(text.size() + 1);
  for (long i = 0; ok && i < count; ++i) {
    Reference::Line line;
    float* v = line.v;
    ok = std::fscanf(f, "%s = %f %f %f %f %f %f\n", name.data(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) ==
         7;
    line.name = name.data();
    out->lines.push_back(line);
  }
  std::fclose(f);
  if (!ok) return false;
  for (int i = 0; i < 6; ++i) ok = ok && InRange(c[i]);
  for (const Reference::Line& line : out->lines) {
    ok = ok && line.name.size() <= static_cast<size_t>(WORLD_NAME_MAX);
    for (int k = 0; k < 3; ++k) ok = ok && InRange(line.v[k]);
    for (int k = 3; k < 6; ++k) {
      const double whole = std::trunc(static_cast<double>(line.v[k]));
      ok = ok && std::isfinite(line.v[k]) && whole >= 0.0 && whole <= 1023.0;
    }
  }
  return ok;
}

void CompareWithReference(const std::string& text, const World& world, bool accepted) {
  if (text.empty() || std::memchr(text.data(), '\0', text.size()) || HasLibcQuirk(text) || HasLongLine(text))
    return;
  Reference ref;
  const bool refAccepted = ReferenceParse(text, &ref);
  Require(accepted == refAccepted,
          accepted ? "accepted what fscanf rejects" : "rejected what fscanf accepts");
  if (!accepted) return;
  for (size_t i = 0; i < 3; ++i) {
    Require(world.camera[i] == static_cast<double>(ref.camera[i]) &&
                world.focus[i] == static_cast<double>(ref.camera[i + 3]),
            "camera value differs");
  }
  Require(world.objects.size() == ref.lines.size(), "object count differs");
  for (size_t i = 0; i < world.objects.size(); ++i) {
    const WorldObject& o = world.objects[i];
    const float* v = ref.lines[i].v;
    Require(ref.lines[i].name == o.file, "name differs");
    for (size_t k = 0; k < 3; ++k) {
      Require(o.position[k] == static_cast<double>(v[k]), "position differs");
      Require(o.angles[k] == static_cast<int>(v[k + 3]), "angle differs");
    }
  }
}

// The loader's scene tables hold what the decoder read.
void CompareWithLoader(const World& world) {
  const Fixed camera[6] = {cameraX, cameraY, cameraZ, focusX, focusY, focusZ};
  for (size_t i = 0; i < 3; ++i) {
    Require(camera[i] == ToFixed(static_cast<float>(world.camera[i])) &&
                camera[i + 3] == ToFixed(static_cast<float>(world.focus[i])),
            "loader's camera differs");
  }
  Require(objectCount == static_cast<int>(world.objects.size()), "loader's object count differs");
  Require(objectCount == 0 || objects != nullptr, "no object table");
  for (int i = 0; i < objectCount; ++i) {
    const Object& obj = objects[i];
    const WorldObject& o = world.objects[static_cast<size_t>(i)];
    Require(o.file == obj.name, "loader's name differs");
    Require(obj.posX == ToFixed(static_cast<float>(o.position[0])) &&
                obj.posY == ToFixed(static_cast<float>(o.position[1])) &&
                obj.posZ == ToFixed(static_cast<float>(o.position[2])),
            "loader's position differs");
    Require(obj.angleX == o.angles[0] && obj.angleY == o.angles[1] && obj.angleZ == o.angles[2],
            "loader's angle differs");
    Require(obj.vertexCount == 0 && !obj.vertices && obj.polygonCount == 0 && !obj.polygons,
            "geometry loaded");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated by c_str()
  World world;
  error[0] = '\0';
  const bool accepted = DecodeWorld(PATH, text.c_str(), size, &world, error, sizeof error);
  if (accepted) {
    for (const WorldObject& o : world.objects) {
      Require(!o.file.empty() && o.file.size() <= static_cast<size_t>(WORLD_NAME_MAX), "name does not fit");
      for (char c : o.file) Require(!IsSpace(c) && c != '\0', "white space in a name");
      for (int angle : o.angles) Require(angle >= 0 && angle < 1024, "angle off the tables");
    }
  } else {
    Require(std::strncmp(error, PATH, sizeof PATH - 1) == 0 && error[sizeof PATH - 1] == ':',
            "message does not name the file");
  }
  CompareWithReference(text, world, accepted);

  loadError[0] = '\0';
  const bool loaded = ParseWorld(PATH, text.c_str(), size, 0) == 1;
  Require(loaded == accepted, "the loader and the decoder disagree");
  if (loaded) {
    CompareWithLoader(world);
  } else {
    Require(std::strcmp(loadError, error) == 0, "the loader's message differs");
  }
  FreeWorld();
  return 0;
}
