/*
 * Decodes a world's text and the object files it names into the global camera, focus and object
 * table. A file read line by line and an image in memory both end up as a WorldDecoder handed to
 * one shared parser, which grows the table as object lines arrive and can load each object's
 * geometry before taking the next line. The first failure ends a load and leaves its reason in the
 * shared loadError buffer, so loads must not overlap. Whatever a failed load has already built
 * stays in the table, covered by objectCount.
 */
#include "scene/loader.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/platform/console.h"
#include "files/input.h"
#include "formats/object_file.h"
#include "formats/text_escape.h"
#include "formats/world_file.h"
#include "scene/normals.h"

char loadError[LOAD_ERROR_SIZE];

static_assert(OBJECT_NAME_SIZE == WORLD_NAME_MAX + 1, "an object's name holds any name a world file has");
static_assert(INPUT_LINE_MAX == WORLD_LINE_MAX, "the line reader holds any line of a world file");

namespace {

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(loadError, sizeof loadError, format, args);
  va_end(args);
}

// The reason names files of the world (its object names): control
// characters among them are escaped before anyone shows it.
void ShowableLoadError() {
  // The escaped text is written back into loadError, so the source has to be a separate copy.
  char raw[LOAD_ERROR_SIZE];
  std::memcpy(raw, loadError, sizeof raw);
  raw[sizeof raw - 1] = '\0';
  EscapeControls(raw, loadError, sizeof loadError);
}

// The product is exact in double, so the cast alone drops the fraction, toward zero: 1.5 gives
// 98304 and -0.00001 gives 0. The scaled value must fit Fixed.
Fixed ToFixed(float value) { return static_cast<Fixed>(static_cast<double>(value) * 65536.0); }

}  // namespace

// Expects obj without arrays, because the pointers are overwritten and not freed. A failure part
// way leaves the arrays made so far in obj, for its owner to release.
int ParseObject(const char* path, const uint8_t* data, size_t size, Object* obj) {
  ObjectFile file;
  if (!DecodeObjectFile(path, data, size, &file, loadError, sizeof loadError)) return 0;
  const int32_t vertexCount = static_cast<int32_t>(file.vertices.size());
  const int32_t polygonCount = static_cast<int32_t>(file.triangles.size());
  obj->vertexCount = vertexCount;
  obj->vertices = new (std::nothrow) Vertex[static_cast<size_t>(vertexCount)]();
  if (!obj->vertices) {
    SetError("out of memory for %d vertices of %s", vertexCount, path);
    return 0;
  }
  for (int32_t i = 0; i < vertexCount; ++i) {
    const FileVertex& w = file.vertices[static_cast<size_t>(i)];
    Vertex& v = obj->vertices[i];
    // File words (1, 2, 3) become x = -1, y = 3, z = -2. This mapping reverses handedness, which
    // FaceNormal allows for in the order of its cross product; change the two together.
    v.x = WrapNeg(w[FILE_WORD_X]);
    v.z = WrapNeg(w[FILE_WORD_Z]);
    v.y = w[FILE_WORD_Y];
  }
  obj->polygonCount = polygonCount;
  obj->polygons = new (std::nothrow) Polygon[static_cast<size_t>(polygonCount)]();
  if (!obj->polygons) {
    SetError("out of memory for %d polygons of %s", polygonCount, path);
    return 0;
  }
  for (int32_t i = 0; i < polygonCount; ++i) {
    const FileTriangle& t = file.triangles[static_cast<size_t>(i)];
    Polygon& poly = obj->polygons[i];
    // Corners are pointers into obj->vertices, so that array must stay at its address for as long
    // as the polygons are used.
    for (size_t k = 0; k < 3; ++k) poly.v[k] = &obj->vertices[t.corners[k]];
    poly.color = t.color;
  }
  // A file with no texels leaves uv zeroed by the allocation above and ownTexels false.
  obj->ownTexels = !file.texels.empty();
  for (size_t i = 0; i < file.texels.size(); ++i)
    for (size_t k = 0; k < 3; ++k) obj->polygons[i].uv[k] = {file.texels[i][k].u, file.texels[i][k].v};
  // Comes last because it reads the vertex positions through the polygons' corner pointers.
  if (!BuildCornerNormals(obj)) {
    SetError("out of memory for the corner normals of %s", path);
    return 0;
  }
  return 1;
}

namespace {

// The object file name from source into obj, echoed as LoadObject does.
int LoadObjectFrom(const InputSource& source, const char* name, Object* obj) {
  std::vector<uint8_t> data;
  if (!ReadSourceFile(source, name, &data, loadError, sizeof loadError)) return 0;
  if (!ParseObject(SourcePath(source, name).c_str(), data.data(), data.size(), obj)) return 0;
  char shown[OBJECT_NAME_SIZE * ESCAPED_BYTE_MAX];
  ConsolePrintf("Object %s has %i verties and %i polygons\n", EscapeControls(obj->name, shown, sizeof shown),
                obj->vertexCount, obj->polygonCount);
  return 1;
}

}  // namespace

// The echo prints obj->name, not path, so the name must be set before the call. Escaping happens
// here and not in LoadObjectFrom, which the world loader also uses and follows with its own
// escaping.
int LoadObject(const char* path, Object* obj) {
  const int ok = LoadObjectFrom(InputSource{}, path, obj);
  if (!ok) ShowableLoadError();
  return ok;
}

namespace {

// Grows the object table to hold at least need records, at most declared:
// the table follows the object lines actually parsed, never the count alone.
bool GrowObjects(int need, int declared, int* capacity) {
  if (need <= *capacity) return true;
  // Doubles from 8 and cuts to declared: for 20 declared objects the capacities run 8, 16, 20. The
  // cut still leaves room for need as long as need <= declared, which the caller's loop ensures.
  // On failure the old table and capacity are unchanged.
  int grown = *capacity < 8 ? 8 : *capacity;
  while (grown < need) grown = grown > INT_MAX / 2 ? INT_MAX : grown * 2;
  if (grown > declared) grown = declared;
  Object* table = new (std::nothrow) Object[static_cast<size_t>(grown)]();
  if (!table) return false;
  if (*capacity > 0) {
    // The records move to new addresses, so a reference or pointer to an Object taken before the
    // call is dead after it.
    for (int i = 0; i < *capacity; ++i) table[i] = objects[i];
    delete[] objects;
  }
  objects = table;
  *capacity = grown;
  return true;
}

// The world through the decoder; ParseWorld and LoadWorldDatabase differ
// only in where the lines come from.
int ParseWorldText(WorldDecoder* d, int flags, const InputSource& source) {
  const char* path = d->path;
  const bool echo = flags & WORLD_ECHO;
  WorldCamera camera;
  // Camera, count and objects are taken from one decoder that moves forward through the text, so
  // these calls must keep the order of the file.
  if (!DecodeWorldCamera(d, &camera)) return 0;
  const float* c = camera.values;
  cameraX = ToFixed(c[0]);
  cameraY = ToFixed(c[1]);
  cameraZ = ToFixed(c[2]);
  focusX = ToFixed(c[3]);
  focusY = ToFixed(c[4]);
  focusZ = ToFixed(c[5]);
  if (echo) {
    // The seventh camera value is only echoed; the scene keeps the first six.
    ConsolePrintf("camera = %f %f %f %f %f %f %f\n", static_cast<double>(c[0]), static_cast<double>(c[1]),
                  static_cast<double>(c[2]), static_cast<double>(c[3]), static_cast<double>(c[4]),
                  static_cast<double>(c[5]), static_cast<double>(c[6]));
  }

  int declared = 0;
  if (!DecodeWorldCount(d, &declared)) return 0;
  if (echo) ConsolePrintf("Number of objects = %i\n", declared);

  // objectCount covers the records in the table that hold parsed lines, so
  // a failed load leaves a table FreeWorld can walk.
  int capacity = 0;
  // No earlier world may still be held here: with capacity at 0, GrowObjects neither copies nor
  // frees what objects points to.
  objectCount = 0;
  // The loop below does not run for a count of 0, so the empty table is made here. It too has to
  // be released with delete[].
  if (declared == 0) objects = new (std::nothrow) Object[0]();
  for (int i = 0; i < declared; ++i) {
    WorldEntry entry;
    if (!DecodeWorldObject(d, i, &entry)) return 0;
    if (!GrowObjects(i + 1, declared, &capacity)) {
      SetError("out of memory for %d objects at %s:%d", i + 1, path, entry.line);
      return 0;
    }
    // Raised only after the table has grown, so the count stays within it, and before the geometry
    // loads, so arrays left by a failed LoadObjectFrom belong to a counted record.
    objectCount = i + 1;
    Object& obj = objects[i];
    std::memcpy(obj.name, entry.name, sizeof entry.name);
    const float* value = entry.values;
    obj.posX = ToFixed(value[0]);
    obj.posY = ToFixed(value[1]);
    obj.posZ = ToFixed(value[2]);
    // Angles lose their fraction toward zero: 45.9 becomes 45 and -45.9 becomes -45.
    obj.angleX = static_cast<int>(value[3]);
    obj.angleY = static_cast<int>(value[4]);
    obj.angleZ = static_cast<int>(value[5]);
    if (echo) {
      char shown[OBJECT_NAME_SIZE * ESCAPED_BYTE_MAX];
      ConsolePrintf("%s = %f %f %f %f %f %f\n", EscapeControls(obj.name, shown, sizeof shown),
                    static_cast<double>(value[0]), static_cast<double>(value[1]),
                    static_cast<double>(value[2]), static_cast<double>(value[3]),
                    static_cast<double>(value[4]), static_cast<double>(value[5]));
    }
    // The name must already be in the record, since it selects the file and appears in the echo.
    // obj stays valid during the call because the table grows only at the top of the loop.
    if ((flags & WORLD_LOAD_OBJECTS) && !LoadObjectFrom(source, obj.name, &obj)) return 0;
  }
  return 1;
}

// The world file's lines through the line reader.
int NextFileLine(void* reader, const char** line, size_t* length, char* error, size_t errorSize) {
  auto* r = static_cast<LineReader*>(reader);
  const int got = NextLine(r, error, errorSize);
  // For a result of 0 or below, line and length are left untouched, so the caller must test the
  // result before using them.
  if (got > 0) {
    *line = r->line;
    *length = r->length;
  }
  return got;
}

}  // namespace

// Unlike LoadWorldFrom, this neither clears loadError first nor escapes the reason afterwards.
int ParseWorld(const char* path, const char* text, size_t size, int flags) {
  WorldDecoder d;
  StartWorldText(&d, path, text, size, loadError, sizeof loadError);
  return ParseWorldText(&d, flags, InputSource{});
}

int LoadWorldDatabase(const char* path) { return LoadWorldFrom(InputSource{}, path); }

int LoadWorldFrom(const InputSource& source, const char* name) {
  loadError[0] = '\0';
  const std::string path = SourcePath(source, name);
  int ok = 0;
  if (source.files) {
    // A world in memory is decoded from one NUL-terminated copy.
    std::vector<uint8_t> data;
    if (!ReadSourceFile(source, name, &data, loadError, sizeof loadError)) return 0;
    data.push_back(0);
    ConsolePrintf("%s world database file opened\n", name);
    WorldDecoder d;
    // The size passed leaves out the added NUL: a 100-byte file makes a 101-byte buffer and a size
    // of 100.
    StartWorldText(&d, path.c_str(), reinterpret_cast<const char*>(data.data()), data.size() - 1, loadError,
                   sizeof loadError);
    ok = ParseWorldText(&d, WORLD_LOAD_OBJECTS | WORLD_ECHO, source);
  } else {
    // Being static, the reader is shared by every call, so two loads from files cannot run at
    // once.
    static LineReader reader;  // 70 KB: kept off the stack
    if (!OpenLines(&reader, path.c_str(), loadError, sizeof loadError)) return 0;
    ConsolePrintf("%s world database file opened\n", name);
    WorldDecoder d;
    StartWorld(&d, path.c_str(), NextFileLine, &reader, reader.size, loadError, sizeof loadError);
    ok = ParseWorldText(&d, WORLD_LOAD_OBJECTS | WORLD_ECHO, source);
    // Reached whether parsing succeeded or failed, as ParseWorldText reports failure by its return
    // value.
    CloseLines(&reader);
  }
  if (ok)
    loadError[0] = '\0';
  else
    ShowableLoadError();
  return ok;
}
