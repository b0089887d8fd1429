// Per-stage timings of the frame pipeline on a fixed in-memory world:
// 14 objects in the fixed tree, each a closed sphere of 288 triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/setup.h"
#include "math/trig.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "video/framebuffer.h"

namespace {

// Times the stages separately: a benchmark that needs earlier stages runs them once before its
// loop, so the loop repeats only its own stage on their results. The stages hand data on through
// global state (objects, the visible list, the back buffer), which is why the order of those calls
// matters. All benchmarks share one world, built by the first of them to run.
constexpr int RINGS = 12, SEGMENTS = 12;

// The objects and polygons hold raw pointers into these vectors, so they must not grow once a
// sphere is built.
std::vector<Vertex> sphereVertices[14];
std::vector<Polygon> spherePolygons[14];
std::vector<Object> world(14);

// Each ring has 12 vertices, poles included, giving 13 * 12 = 156. The 12 at a pole coincide, so
// one triangle of each quad touching a pole has no area: 24 of the 288.
void BuildSphere(int index, double radius) {
  std::vector<Vertex>& vs = sphereVertices[index];
  std::vector<Polygon>& ps = spherePolygons[index];
  for (int r = 0; r <= RINGS; ++r) {
    double theta = M_PI * r / RINGS;
    for (int s = 0; s < SEGMENTS; ++s) {
      double phi = 2 * M_PI * s / SEGMENTS;
      Vertex v = {};
      v.x = static_cast<Fixed>(radius * std::sin(theta) * std::cos(phi) * 65536);
      v.y = static_cast<Fixed>(radius * std::cos(theta) * 65536);
      v.z = static_cast<Fixed>(radius * std::sin(theta) * std::sin(phi) * 65536);
      vs.push_back(v);
    }
  }
  // The modulo closes the ring: at(2, 12) is 24, the same vertex as at(2, 0).
  auto at = [](int r, int s) { return r * SEGMENTS + (s % SEGMENTS); };
  for (int r = 0; r < RINGS; ++r) {
    for (int s = 0; s < SEGMENTS; ++s) {
      int q[4] = {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)};
      int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
      for (auto& t : tris) {
        Polygon p = {};
        for (int k = 0; k < 3; ++k) p.v[k] = &vs[static_cast<size_t>(t[k])];
        ps.push_back(p);
      }
    }
  }
  Object& obj = world[static_cast<size_t>(index)];
  obj = Object{};
  obj.vertexCount = static_cast<int>(vs.size());
  obj.vertices = vs.data();
  obj.polygonCount = static_cast<int>(ps.size());
  obj.polygons = ps.data();
}

void SetUpWorld() {
  // The library may call a benchmark function several times; a second build would append to the
  // full vectors and move the vertices the polygons point at.
  static bool done = false;
  if (done) return;
  done = true;
  BuildRowTable();
  BuildTrigTables();
  // The cast keeps the low byte: i = 320 gives 2241, stored as 193.
  for (int i = 0; i < TEXTURE_BYTES; ++i) texture[i] = static_cast<uint8_t>(i * 7 + i / 320);
  for (int i = 0; i < 14; ++i) {
    sphereVertices[i].reserve((RINGS + 1) * SEGMENTS);
    BuildSphere(i, i == 0 ? 60.0 : 22.0);
  }
  static const int offsets[14][3] = {{0, 0, 0},   {0, 85, 0},   {-70, 40, 0}, {-40, 0, 0},   {-40, 0, 0},
                                     {70, 40, 0}, {40, 0, 0},   {40, 0, 0},   {-30, -70, 0}, {0, -40, 0},
                                     {0, -40, 0}, {30, -70, 0}, {0, -40, 0},  {0, -40, 0}};
  for (int i = 0; i < 14; ++i) {
    world[static_cast<size_t>(i)].posX = offsets[i][0] * 65536;
    world[static_cast<size_t>(i)].posY = offsets[i][1] * 65536;
    world[static_cast<size_t>(i)].posZ = offsets[i][2] * 65536;
    world[static_cast<size_t>(i)].angleY = (i * 37) % 1024;
  }
  objects = world.data();
  objectCount = 14;
  SetDefaultTextureMapping();
  FinishWorld();
  cameraX = 60 * 65536;
  cameraY = 30 * 65536;
  cameraZ = -330 * 65536;
  focusX = focusY = focusZ = 0;
}

void BM_Transform(benchmark::State& state) {
  SetUpWorld();
  for (auto _ : state) {
    TransformScene();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Transform);

void BM_ClipProject(benchmark::State& state) {
  SetUpWorld();
  TransformScene();
  for (auto _ : state) {
    ClipAndProjectScene();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClipProject);

void BM_CullSort(benchmark::State& state) {
  SetUpWorld();
  TransformScene();
  ClipAndProjectScene();
  for (auto _ : state) {
    // Culling lists the polygons afresh, so each sort gets unsorted input.
    CullBackFaces();
    SortPolygons();
    benchmark::ClobberMemory();
  }
  // Read before the reset below, which leaves no listed polygons behind.
  state.counters["visible"] = visibleCount;
  visibleCount = 0;
}
BENCHMARK(BM_CullSort);

void BM_TexturedFill(benchmark::State& state) {
  SetUpWorld();
  TransformScene();
  ClipAndProjectScene();
  CullBackFaces();
  SortPolygons();
  for (auto _ : state) {
    // Nothing clears the buffer here, so each pass overdraws the same picture.
    DrawVisiblePolygons();
    benchmark::ClobberMemory();
  }
  visibleCount = 0;
}
BENCHMARK(BM_TexturedFill);

void BM_ClearPresent(benchmark::State& state) {
  SetUpWorld();
  for (auto _ : state) {
    ClearBackBuffer();
    PresentBackBuffer();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearPresent);

void BM_RenderFrame(benchmark::State& state) {
  SetUpWorld();
  int frame = 0;
  for (auto _ : state) {
    // One angle step per frame; the mask wraps 1024 back to 0.
    objects[0].angleY = frame++ & 1023;
    RenderFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrame);

}  // namespace

BENCHMARK_MAIN();
