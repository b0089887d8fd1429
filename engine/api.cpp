// The C front door (include/viewer/engine.h) over the engine's own layers.
// The engine's tables are static storage, so one ve_engine exists at a
// time; it holds what the viewer keeps around the engine: the loop's state,
// the settings, the messages. No exception leaves a call.
//
// The installed library hides every symbol but these (the rest is built
// with hidden visibility): the header's declarations are made visible here.
#pragma GCC visibility push(default)
#include "include/viewer/engine.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/platform/cpus.h"
#include "engine/loop_step.h"
#include "engine/setup.h"
#include "formats/dac_colour.h"
#include "render/render.h"
#include "scene/scene.h"
#include "video/framebuffer.h"

static_assert(VE_WIDTH == FRAME_WIDTH && VE_HEIGHT == FRAME_HEIGHT && VE_PALETTE_BYTES == PALETTE_BYTES);
static_assert(VE_SHADING_TEXTURED == static_cast<int>(RenderShading::TEXTURED) &&
              VE_SHADING_FLAT == static_cast<int>(RenderShading::FLAT) &&
              VE_SHADING_LIT == static_cast<int>(RenderShading::LIT));

constexpr size_t ERROR_SIZE = 4400;  // room for a path and a reason

struct ve_engine {
  mutable char error[ERROR_SIZE] = "";  // why the last failing call failed
  std::string transcript;               // the last load's echo lines
  bool loaded = false;                  // a world is in the tables
  bool statusLines = true;
  RenderShading shading = RenderShading::TEXTURED;
  int threadsAsked = 1;  // 0: the viewer's automatic choice
  int threads = 1;       // in use
  LoopState loop{};
};

namespace {

ve_engine* openEngine = nullptr;  // the one engine of the process

// Records why a call failed (without allocating); returns -1.
int Refuse(const ve_engine* e, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Refuse(const ve_engine* e, const char* format, ...) {
  if (!e) return -1;
  va_list args;
  va_start(args, format);
  std::vsnprintf(e->error, sizeof e->error, format, args);
  va_end(args);
  return -1;
}

// -1 with the reason when object is not one of the loaded world's.
int CheckObject(const ve_engine* e, int object) {
  const int count = ve_object_count(e);
  if (object >= 0 && object < count) return 0;
  return Refuse(e, "object %d: no such object (the world has %d)", object, count);
}

#define VE_STRINGIFY(x) #x
#define VE_VERSION_TEXT(a, b, c) VE_STRINGIFY(a) "." VE_STRINGIFY(b) "." VE_STRINGIFY(c)
constexpr char VERSION[] = VE_VERSION_TEXT(VE_VERSION_MAJOR, VE_VERSION_MINOR, VE_VERSION_PATCH);

// Starts the frame threads the engine asks for, for the loaded world.
void StartThreads(ve_engine* e) {
  const int chosen = ChooseFrameThreads(e->threadsAsked, UsableCpuCount(), WorldPolygons(), false);
  e->threads = StartFrameWorkers(chosen);
}

int Load(ve_engine* e, const InputSource& source) {
  if (!e) return -1;
  e->loaded = false;
  StopFrameWorkers();
  e->threads = 1;
  e->error[0] = '\0';
  bool ok = false;
  try {
    ok = LoadEngineWorld(source, &e->transcript, e->error, sizeof e->error);
    if (ok) e->loop = StartLoopState();
  } catch (const std::bad_alloc&) {
    FreeWorld();
    ok = false;
    Refuse(e, "out of memory loading the world");
  }
  if (!ok) return -1;
  e->error[0] = '\0';
  renderShading = e->shading;
  e->loaded = true;
  StartThreads(e);
  return 0;
}

// The frame into the back buffer, as RenderFrame draws it but for the
// present step (and the status lines when they are off); all 0 without a
// world.
void DrawEngineFrame(ve_engine* e) {
  if (!e->loaded) {
    std::memset(backBuffer, 0, sizeof backBuffer);
    return;
  }
  DrawFrame();
  if (e->statusLines) DrawStatusLines();
  EndFrame();
}

}  // namespace

extern "C" {

const char* ve_version(void) { return VERSION; }

ve_engine* ve_open(void) {
  if (openEngine) return nullptr;
  ve_engine* e = new (std::nothrow) ve_engine;
  if (!e) return nullptr;
  Init3DEngine();
  ResetEngine();
  openEngine = e;
  return e;
}

void ve_close(ve_engine* e) {
  if (!e || e != openEngine) return;
  StopFrameWorkers();
  ResetEngine();
  ReleaseFrameTables();
  std::memset(texture, 0, sizeof texture);
  std::memset(palette, 0, sizeof palette);
  openEngine = nullptr;
  delete e;
}

int ve_load_folder(ve_engine* e, const char* folder) {
  InputSource source;
  source.folder = folder ? folder : "";
  return Load(e, source);
}

int ve_load_files(ve_engine* e, const ve_file* files, size_t count) {
  if (!e) return -1;
  std::vector<MemoryFile> named;
  try {
    named.reserve(files ? count : 0);
    for (size_t i = 0; files && i < count; ++i)
      named.push_back({files[i].name, files[i].data, files[i].size});
  } catch (const std::bad_alloc&) {
    // As any failed load: no world afterwards.
    e->loaded = false;
    StopFrameWorkers();
    FreeWorld();
    return Refuse(e, "out of memory for %zu files", count);
  }
  static const MemoryFile none{};
  InputSource source;
  source.files = named.empty() ? &none : named.data();
  source.count = named.size();
  return Load(e, source);
}

const char* ve_error(const ve_engine* e) { return e ? e->error : ""; }

const char* ve_transcript(const ve_engine* e) { return e ? e->transcript.c_str() : ""; }

void ve_input(ve_engine* e, int key, int dx, int dy, unsigned buttons) {
  const ve_event event = {sizeof event, key, dx, dy, buttons, 0, 0, 0, 0, 0};
  ve_input_event(e, &event);
}

void ve_input_event(ve_engine* e, const ve_event* event) {
  if (!e || !e->loaded || !event) return;
  ve_event full = {};
  std::memcpy(&full, event, event->size < sizeof full ? event->size : sizeof full);
  // As the loop reads them: a key code or none, signed 16-bit counts, and
  // moves in a script line's range.
  const int key = full.key >= 0 && full.key <= 255 ? full.key : -1;
  int16_t dx = static_cast<int16_t>(full.dx), dy = static_cast<int16_t>(full.dy);
  auto item = [](int v) { return std::clamp(v, -32768, 32767); };
  CameraMoves moves;
  moves.orbitYaw = item(full.orbit_yaw);
  moves.orbitPitch = item(full.orbit_pitch);
  moves.zoom = item(full.zoom);
  moves.panX = item(full.pan_x);
  moves.panY = item(full.pan_y);
  ApplyLoopInput(&e->loop, key, &dx, &dy, full.buttons, &moves);
}

void ve_render(ve_engine* e, unsigned char* pixels, ptrdiff_t pitch) {
  if (!e || !pixels) return;
  DrawEngineFrame(e);
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    std::memcpy(pixels + y * pitch, backBuffer + y * FRAME_WIDTH, FRAME_WIDTH);
}

void ve_render_rgba(ve_engine* e, unsigned char* rgba, ptrdiff_t pitch) {
  if (!e || !rgba) return;
  uint8_t colours[256][4];
  for (int i = 0; i < 256; ++i) {
    const DacRgb colour = e->loaded ? DacColour(palette, i) : DacRgb{0, 0, 0};
    colours[i][0] = colour.red;
    colours[i][1] = colour.green;
    colours[i][2] = colour.blue;
    colours[i][3] = 255;
  }
  DrawEngineFrame(e);
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    const uint8_t* row = backBuffer + y * FRAME_WIDTH;
    unsigned char* out = rgba + y * pitch;
    for (int x = 0; x < FRAME_WIDTH; ++x) std::memcpy(out + 4 * x, colours[row[x]], 4);
  }
}

void ve_palette(const ve_engine* e, unsigned char levels[768]) {
  if (!levels) return;
  for (int i = 0; i < PALETTE_BYTES; ++i) levels[i] = e && e->loaded ? palette[i] & 63 : 0;
}

void ve_set_status_lines(ve_engine* e, int on) {
  if (e) e->statusLines = on != 0;
}

int ve_set_shading(ve_engine* e, int shading) {
  if (!e) return -1;
  if (shading != VE_SHADING_TEXTURED && shading != VE_SHADING_FLAT && shading != VE_SHADING_LIT)
    return Refuse(e, "shading %d: no such mode", shading);
  e->shading = static_cast<RenderShading>(shading);
  renderShading = e->shading;
  return 0;
}

int ve_get_shading(const ve_engine* e) { return e ? static_cast<int>(e->shading) : VE_SHADING_TEXTURED; }

int ve_set_threads(ve_engine* e, int count) {
  if (!e) return 1;
  e->threadsAsked = count < 0 ? 1 : count;
  StopFrameWorkers();
  StartThreads(e);
  return e->threads;
}

void ve_get_camera(const ve_engine* e, ve_camera* camera) {
  if (!e || !camera) return;
  *camera = {{cameraX, cameraY, cameraZ}, {focusX, focusY, focusZ}};
}

void ve_set_camera(ve_engine* e, const ve_camera* camera) {
  if (!e || !camera) return;
  cameraX = camera->position[0];
  cameraY = camera->position[1];
  cameraZ = camera->position[2];
  focusX = camera->focus[0];
  focusY = camera->focus[1];
  focusZ = camera->focus[2];
}

int ve_object_count(const ve_engine* e) { return e && e->loaded ? objectCount : 0; }

const char* ve_object_name(const ve_engine* e, int object) {
  if (CheckObject(e, object) != 0) return nullptr;
  return objects[object].name;
}

int ve_selected(const ve_engine* e) { return e ? e->loop.selected : 0; }

int ve_select(ve_engine* e, int object) {
  if (CheckObject(e, object) != 0) return -1;
  e->loop.selected = object;
  return 0;
}

int ve_get_angles(const ve_engine* e, int object, int angles[3]) {
  if (!angles || CheckObject(e, object) != 0) return -1;
  angles[0] = objects[object].angleX;
  angles[1] = objects[object].angleY;
  angles[2] = objects[object].angleZ;
  return 0;
}

int ve_set_angles(ve_engine* e, int object, const int angles[3]) {
  if (!angles || CheckObject(e, object) != 0) return -1;
  for (int k = 0; k < 3; ++k) {
    if (angles[k] < 0 || angles[k] > 1023) return Refuse(e, "angle %d: outside 0..1023", angles[k]);
  }
  objects[object].angleX = angles[0];
  objects[object].angleY = angles[1];
  objects[object].angleZ = angles[2];
  if (object == e->loop.selected) {
    e->loop.ax = angles[0];
    e->loop.ay = angles[1];
    e->loop.az = angles[2];
  }
  return 0;
}

}  // extern "C"
