/*
 * Takes a world from an input source to the state the renderer draws from, and picks the number of
 * frame threads. LoadEngineWorld drives the rest in a fixed order: reset, world, texture and
 * palette, then what is derived from them. The results live in globals (objects, texture,
 * palette), and a failed load frees the new world without bringing the previous one back.
 */
#include "engine/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/platform/console.h"
#include "math/camera.h"
#include "math/trig.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "video/font.h"
#include "video/framebuffer.h"

uint8_t palette[PALETTE_BYTES];

namespace {

// Below this many polygons per thread the hand-offs, and the vertices one
// thread transforms and another reads, cost more processor time than the
// frame gains.
constexpr long POLYGONS_PER_THREAD = 40000;

}  // namespace

void Init3DEngine() {
  BuildRowTable();
  BuildTrigTables();
  CaptureFont();
  ClearBackBuffer();
}

void ResetEngine() {
  ResetRenderState();
  ResetLightTable();
  ResetScene();
  ResetCamera();
  ResetFrameBuffers();
  BuildTrigTables();
}

bool ReadWorldImage(const InputSource& source, const char* name, uint8_t* into, size_t size, char* error,
                    size_t errorSize) {
  // ReadSourcePrefix succeeds on a short file and leaves the remaining bytes untouched, so without
  // this they would keep the former contents.
  std::memset(into, 0, size);
  return ReadSourcePrefix(source, name, into, size, error, errorSize);
}

void SetDefaultTextureMapping() {
  for (int i = 0; i < objectCount; ++i) {
    for (int k = 0; k < objects[i].polygonCount; ++k) {
      Polygon& p = objects[i].polygons[k];
      if (!objects[i].ownTexels) {
        p.uv[0] = {0, 0};
        p.uv[1] = {0, 100};
        p.uv[2] = {160, 100};
      }
      p.texture = texture;
    }
  }
}

// The frame tables are reserved only once the tree is built.
bool FinishWorld() { return BuildHierarchy() && ReserveFrameTables(); }

bool LoadEngineWorld(const InputSource& source, std::string* transcript, char* error, size_t errorSize) {
  ResetEngine();
  std::memset(texture, 0, sizeof texture);
  std::memset(palette, 0, sizeof palette);
  transcript->clear();
  // The destructor gives the console its previous target on every return path, so later output
  // does not land in the caller's transcript.
  struct Capture {
    std::string* previous;
    ~Capture() { CaptureConsole(previous); }
  } capture{CaptureConsole(transcript)};
  if (!LoadWorldFrom(source, WORLD_FILE)) {
    std::snprintf(error, errorSize, "%s", loadError);
    FreeWorld();
    return false;
  }
  // The second read is skipped when the first fails, so error names the file that failed first.
  if (!ReadWorldImage(source, TEXTURE_FILE, texture, sizeof texture, error, errorSize) ||
      !ReadWorldImage(source, PALETTE_FILE, palette, sizeof palette, error, errorSize)) {
    FreeWorld();
    return false;
  }
  // Derived from the palette levels, so it has to follow their read.
  BuildLightTable(palette);
  SetDefaultTextureMapping();
  if (!FinishWorld()) {
    std::snprintf(error, errorSize, "out of memory for the frame tables");
    FreeWorld();
    return false;
  }
  return true;
}

long WorldPolygons() {
  long polygons = 0;
  for (int i = 0; i < objectCount; ++i) polygons += objects[i].polygonCount;
  return polygons;
}

// For example, with requested 0, 8 CPUs and 100000 polygons, 100000 / 40000 gives 2 threads; 30000
// polygons divide to 0, which is raised to 1. A request for 16 on 8 CPUs gives 8, or 16 when
// uncapped.
int ChooseFrameThreads(int requested, int usableCpus, long polygons, bool uncapped) {
  if (requested > 0) return std::min({requested, MAX_FRAME_THREADS, uncapped ? requested : usableCpus});
  const long byWorld = std::max(1L, polygons / POLYGONS_PER_THREAD);
  return static_cast<int>(std::clamp<long>(std::min<long>(usableCpus, byWorld), 1, MAX_FRAME_THREADS));
}
