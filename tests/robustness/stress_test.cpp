// Absurd but valid geometry through every stage of the frame pipeline.
//
// Thousands of seeded random scenes (corners anywhere in the Fixed range,
// corners just in front of the near plane far to the side, the camera on its
// focus point, objects without triangles, worlds of 0, 1, 13, 14 and 200
// objects) are rendered with a clip window smaller than the frame. After the
// clear, the fills and the present, every byte outside the window must be
// what it was; the texture is a heap block of exactly 64000 bytes, so any
// read past it is an AddressSanitizer report. The keys then drive the camera
// until its coordinates wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/harness.h"
#include "app/main_loop.h"
#include "engine/setup.h"
#include "math/camera.h"
#include "render/fast/passes.h"
#include "render/fast/tables.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "scene/normals.h"
#include "tests/support/fixture.h"
#include "tests/support/scratch.h"

namespace {

constexpr uint64_t SEED = 0x5EED0006;
constexpr int WORLD_SCENES = 2500;
constexpr int CAMERA_SPACE_SCENES = 2500;

using Rng = std::mt19937_64;

int32_t Uniform(Rng& rng, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(rng));
}

// A Fixed value from one of several ranges: the whole range, its ends,
// near zero, or the size of a scene in front of the camera.
Fixed AnyFixed(Rng& rng, int32_t typical) {
  switch (Uniform(rng, 0, 5)) {
    case 0:
      return Uniform(rng, INT32_MIN, INT32_MAX);
    case 1:
      return Uniform(rng, 0, 1) ? INT32_MAX - Uniform(rng, 0, 65536) : INT32_MIN + Uniform(rng, 0, 65536);
    case 2:
      return Uniform(rng, -65536, 65536);
    default:
      return Uniform(rng, -typical, typical);
  }
}

// The heap texture and the heap screen the pipeline reads and presents to.
struct Buffers {
  std::unique_ptr<uint8_t[]> texture{new uint8_t[TEXTURE_BYTES]};
  std::unique_ptr<uint8_t[]> screen{new uint8_t[FRAME_BYTES]};
  Buffers() {
    for (int i = 0; i < TEXTURE_BYTES; ++i) texture[i] = static_cast<uint8_t>(i * 7 + 1);
  }
};

// A clip window inside the frame that leaves at least one edge out.
void RandomWindow(Rng& rng) {
  do {
    switch (Uniform(rng, 0, 3)) {
      case 0:  // a typical inset
        clipMinX = Uniform(rng, 1, 40);
        clipMaxX = Uniform(rng, 280, 319);
        clipMinY = Uniform(rng, 1, 30);
        clipMaxY = Uniform(rng, 170, 198);
        break;
      case 1:  // a degenerate window: no column or no row
        clipMinX = Uniform(rng, 0, 320);
        clipMaxX = Uniform(rng, 0, 1) ? clipMinX : Uniform(rng, clipMinX, 320);
        clipMinY = Uniform(rng, 1, 199);
        clipMaxY = Uniform(rng, 0, 1) ? clipMinY - 1 : Uniform(rng, clipMinY, 199);
        break;
      default:
        clipMinX = Uniform(rng, 0, 320);
        clipMaxX = Uniform(rng, clipMinX, 320);
        clipMinY = Uniform(rng, 0, 199);
        clipMaxY = Uniform(rng, std::max(0, clipMinY - 1), 199);
        break;
    }
  } while (clipMinX == 0 && clipMaxX == FRAME_WIDTH && clipMinY == 0 && clipMaxY == FRAME_HEIGHT - 1);
}

bool Inside(int x, int y) { return x >= clipMinX && x < clipMaxX && y >= clipMinY && y <= clipMaxY; }

// The first pixel outside the window that differs from before, or "".
std::string OutsideChange(const uint8_t* frame, const uint8_t* before, const char* stage) {
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const int i = y * FRAME_WIDTH + x;
      if (!Inside(x, y) && frame[i] != before[i]) {
        char text[160];
        std::snprintf(text, sizeof text, "%s wrote (%d, %d) outside the window x %d..%d, y %d..%d", stage, x,
                      y, clipMinX, clipMaxX - 1, clipMinY, clipMaxY);
        return text;
      }
    }
  }
  return "";
}

void Scribble(Rng& rng, uint8_t* frame) {
  for (int i = 0; i < FRAME_BYTES; i += 8) {
    const uint64_t bits = rng();
    std::memcpy(frame + i, &bits, 8);
  }
}

// Texture corners: the start-up mapping, any texel, or off the image.
void RandomTexCoords(Rng& rng, Polygon& p) {
  const int mode = Uniform(rng, 0, 3);
  for (int k = 0; k < 3; ++k) {
    if (mode <= 1) {
      static const TexCoord defaults[3] = {{0, 0}, {0, 100}, {160, 100}};
      p.uv[k] = defaults[k];
    } else if (mode == 2) {
      p.uv[k] = {Uniform(rng, 0, 319), Uniform(rng, 0, 199)};
    } else {
      p.uv[k] = {Uniform(rng, -2000, 2000), Uniform(rng, -2000, 2000)};
    }
  }
}

// Allocates the scene tables the way the loader does, so FreeWorld frees them.
void MakeObjects(int count) {
  FreeWorld();
  objectCount = count;
  objects = new Object[static_cast<size_t>(count)]();
}

void FillObject(Rng& rng, Object& obj, int maxVertices, int maxPolygons, const uint8_t* texture,
                int32_t typical) {
  obj.vertexCount = Uniform(rng, 0, maxVertices);
  obj.vertices = new Vertex[static_cast<size_t>(obj.vertexCount)]();
  obj.polygonCount = obj.vertexCount == 0 ? 0 : Uniform(rng, 0, maxPolygons);
  obj.polygons = new Polygon[static_cast<size_t>(obj.polygonCount)]();
  for (int i = 0; i < obj.vertexCount; ++i) {
    Vertex& v = obj.vertices[i];
    v.x = AnyFixed(rng, typical);
    v.y = AnyFixed(rng, typical);
    v.z = AnyFixed(rng, typical);
  }
  for (int i = 0; i < obj.polygonCount; ++i) {
    Polygon& p = obj.polygons[i];
    for (Vertex*& corner : p.v) corner = &obj.vertices[Uniform(rng, 0, obj.vertexCount - 1)];
    RandomTexCoords(rng, p);
    p.color = static_cast<uint8_t>(Uniform(rng, 0, 255));
    p.texture = texture;
  }
}

// What projection promises about every clip corner it wrote.
std::string CheckProjection() {
  for (int i = 0; i < objectCount; ++i) {
    for (int k = 0; k < objects[i].polygonCount; ++k) {
      const Polygon& p = objects[i].polygons[k];
      if (p.clipCount != 0 && p.clipCount != 3 && p.clipCount != 4)
        return "clip count " + std::to_string(p.clipCount);
      for (int c = 0; c < p.clipCount; ++c) {
        const ClipVertex& v = p.clip[c];
        if (v.z < NEAR_Z || v.depth < 256) return "clip corner in front of the near plane";
        if (v.sx < SCREEN_CENTER_X - 32768 || v.sx > SCREEN_CENTER_X + 32767) return "column past 2^15";
        if (v.sy < SCREEN_CENTER_Y - 27307 || v.sy > SCREEN_CENTER_Y + 27307) return "row past 5/6 of 2^15";
      }
    }
  }
  for (int i = 1; i < visibleCount; ++i) {
    if (visiblePolygons[i - 1]->depthKey < visiblePolygons[i]->depthKey) return "list not far to near";
  }
  return "";
}

// Clipping onwards: clip, project, cull, sort, then the textured fills, the
// flat fills, the present and the windowed screen clear, each checked
// against the window. Vertices are already in camera space.
std::string DrawCameraSpace(Rng& rng, Buffers& buffers) {
  std::vector<uint8_t> before(FRAME_BYTES);
  for (int i = 0; i < objectCount; ++i) {
    for (int k = 0; k < objects[i].polygonCount; ++k)
      for (uint8_t& light : objects[i].polygons[k].light) light = static_cast<uint8_t>(Uniform(rng, 0, 255));
  }
  ClipAndProjectScene();
  CullBackFaces();
  SortPolygons();
  std::string fault = CheckProjection();
  if (!fault.empty()) return fault;

  Scribble(rng, backBuffer);
  std::memcpy(before.data(), backBuffer, FRAME_BYTES);
  DrawVisiblePolygons();
  fault = OutsideChange(backBuffer, before.data(), "the textured fill");
  if (!fault.empty()) return fault;

  for (int i = 0; i < visibleCount; ++i) FillPolygonFlat(visiblePolygons[i]);
  fault = OutsideChange(backBuffer, before.data(), "the flat fill");
  if (!fault.empty()) return fault;

  for (int i = 0; i < visibleCount; ++i) FillPolygonLit(visiblePolygons[i]);
  fault = OutsideChange(backBuffer, before.data(), "the lit fill");
  if (!fault.empty()) return fault;

  uint8_t* const saved = screen;
  screen = buffers.screen.get();
  Scribble(rng, screen);
  std::memcpy(before.data(), screen, FRAME_BYTES);
  PresentBackBuffer();
  fault = OutsideChange(screen, before.data(), "the present");
  if (fault.empty()) {
    ClearScreenWindow();
    fault = OutsideChange(screen, before.data(), "the screen clear");
  }
  screen = saved;
  visibleCount = 0;
  return fault;
}

// The whole frame stage by stage, as RenderFrame runs it, with the clear checked.
std::string DrawWorld(Rng& rng, Buffers& buffers) {
  std::vector<uint8_t> before(FRAME_BYTES);
  Scribble(rng, backBuffer);
  std::memcpy(before.data(), backBuffer, FRAME_BYTES);
  ClearBackBuffer();
  std::string fault = OutsideChange(backBuffer, before.data(), "the clear");
  if (!fault.empty()) return fault;
  TransformScene();
  return DrawCameraSpace(rng, buffers);
}

// Corner normals for every object but every third, which keeps none (its
// corners take full light).
void MakeNormals() {
  for (int i = 0; i < objectCount; ++i) {
    if (i % 3 != 2) {
      ASSERT_TRUE(BuildCornerNormals(&objects[i]));
    }
  }
}

class Stress : public FreshState {
 protected:
  static void SetUpTestSuite() {
    testing::internal::CaptureStdout();
    Init3DEngine();
    testing::internal::GetCapturedStdout();
  }
  // A light table from a random palette, rows unlike each other (the fresh
  // state has identity rows).
  void SetUp() override {
    FreshState::SetUp();
    Rng rng(SEED);
    uint8_t palette[PALETTE_BYTES];
    for (uint8_t& level : palette) level = static_cast<uint8_t>(Uniform(rng, 0, 63));
    BuildLightTable(palette);
  }
  Buffers buffers_;
};

TEST_F(Stress, RandomWorldsKeepEveryWriteInsideTheWindow) {
  static const int counts[] = {0, 1, 13, 14, 200};
  for (int scene = 0; scene < WORLD_SCENES; ++scene) {
    Rng rng(SEED + static_cast<uint64_t>(scene));
    SCOPED_TRACE("world scene " + std::to_string(scene));
    const int count = scene % 6 < 5 ? counts[scene % 6] : Uniform(rng, 2, 30);
    const bool many = count > 20;
    // Mostly a figure-sized scene in front of the camera, sometimes anything.
    const int32_t typical = Uniform(rng, 0, 3) == 0 ? INT32_MAX : 400 << 16;
    MakeObjects(count);
    for (int i = 0; i < count; ++i) {
      Object& obj = objects[i];
      FillObject(rng, obj, many ? 4 : 10, many ? 3 : 12, buffers_.texture.get(), typical / 4);
      obj.posX = AnyFixed(rng, typical / 2);
      obj.posY = AnyFixed(rng, typical / 2);
      obj.posZ = AnyFixed(rng, typical / 2);
      obj.angleX = Uniform(rng, 0, 1023);
      obj.angleY = Uniform(rng, 0, 1023);
      obj.angleZ = Uniform(rng, 0, 1023);
    }
    ASSERT_TRUE(BuildHierarchy());
    ASSERT_TRUE(ReserveFrameTables());
    cameraX = AnyFixed(rng, typical);
    cameraY = AnyFixed(rng, typical);
    cameraZ = Uniform(rng, 0, 1) ? AnyFixed(rng, typical) : -(500 << 16);
    focusX = AnyFixed(rng, typical / 8);
    focusY = AnyFixed(rng, typical / 8);
    focusZ = AnyFixed(rng, typical / 8);
    if (Uniform(rng, 0, 9) == 0) {  // the camera on its focus point
      focusX = cameraX;
      focusY = cameraY;
      focusZ = cameraZ;
    }
    RandomWindow(rng);
    const Matrix previous = cameraMatrix;
    const std::string fault = DrawWorld(rng, buffers_);
    ASSERT_EQ(fault, "");
    if (focusX == cameraX && focusY == cameraY && focusZ == cameraZ) {
      ASSERT_EQ(std::memcmp(&previous, &cameraMatrix, sizeof previous), 0)
          << "the camera keeps its last matrix";
    }
    // The frame as the loop renders it, status lines and all.
    uint8_t* const saved = screen;
    screen = buffers_.screen.get();
    RenderFrame();
    screen = saved;
  }
}

// A corner on the near plane or just in front of it, far to one side.
void NearSideCorner(Rng& rng, Vertex& v) {
  v.cz = NEAR_Z + (Uniform(rng, 0, 1) ? Uniform(rng, 0, 3) : Uniform(rng, 0, 1 << 20));
  v.cx = Uniform(rng, 0, 1) ? INT32_MAX - Uniform(rng, 0, 1 << 16) : INT32_MIN + Uniform(rng, 0, 1 << 16);
  v.cy = Uniform(rng, 0, 1) ? AnyFixed(rng, 200 << 16) : -v.cx / 8;
}

TEST_F(Stress, CameraSpaceExtremesKeepEveryWriteInsideTheWindow) {
  for (int scene = 0; scene < CAMERA_SPACE_SCENES; ++scene) {
    Rng rng(SEED ^ (0xC0FFEEull << 20) ^ static_cast<uint64_t>(scene));
    SCOPED_TRACE("camera-space scene " + std::to_string(scene));
    MakeObjects(Uniform(rng, 1, 3));
    for (int i = 0; i < objectCount; ++i) {
      FillObject(rng, objects[i], 9, 16, buffers_.texture.get(), 1000 << 16);
      for (int k = 0; k < objects[i].vertexCount; ++k) {
        Vertex& v = objects[i].vertices[k];
        switch (Uniform(rng, 0, 3)) {
          case 0:
            NearSideCorner(rng, v);
            break;
          case 1:  // anywhere at all
            v.cx = Uniform(rng, INT32_MIN, INT32_MAX);
            v.cy = Uniform(rng, INT32_MIN, INT32_MAX);
            v.cz = Uniform(rng, INT32_MIN, INT32_MAX);
            break;
          case 2:  // behind the plane, to be clipped
            v.cx = AnyFixed(rng, 1000 << 16);
            v.cy = AnyFixed(rng, 1000 << 16);
            v.cz = NEAR_Z - Uniform(rng, 1, INT32_MAX);
            break;
          default:  // in view
            v.cx = AnyFixed(rng, 300 << 16);
            v.cy = AnyFixed(rng, 300 << 16);
            v.cz = NEAR_Z + Uniform(rng, 0, 2000 << 16);
            break;
        }
      }
    }
    // Also one triangle from the far left to the far right edge of the
    // projection, across rows of the window: columns near -2^15 and 2^15.
    Object& obj = objects[0];
    if (obj.vertexCount >= 3 && obj.polygonCount >= 1) {
      auto place = [](Vertex& v, Fixed cx, Fixed cy, Fixed cz) {
        v.cx = cx;
        v.cy = cy;
        v.cz = cz;
      };
      place(obj.vertices[0], INT32_MIN, 0, NEAR_Z);
      place(obj.vertices[1], INT32_MAX, Uniform(rng, -(8 << 16), 8 << 16), NEAR_Z);
      place(obj.vertices[2], AnyFixed(rng, 300 << 16), INT32_MAX, NEAR_Z + Uniform(rng, 0, 7));
      Polygon& p = obj.polygons[0];
      const bool reversed = Uniform(rng, 0, 1);  // either winding
      for (int k = 0; k < 3; ++k) p.v[k] = &obj.vertices[reversed ? 2 - k : k];
    }
    ASSERT_TRUE(ReserveFrameTables());
    RandomWindow(rng);
    ASSERT_EQ(DrawCameraSpace(rng, buffers_), "");
  }
}

// The camera keys step 50.0 units with 32-bit wrapping: pressed from close to
// the edge of the range, each coordinate wraps to the other end, and the
// loop renders every frame on the way.
TEST_F(Stress, CameraKeysWrapTheCoordinates) {
  MakeObjects(14);
  Rng rng(SEED);
  for (int i = 0; i < objectCount; ++i) {
    FillObject(rng, objects[i], 8, 12, buffers_.texture.get(), 60 << 16);
    objects[i].posX = AnyFixed(rng, 100 << 16);
    objects[i].posY = AnyFixed(rng, 100 << 16);
  }
  ASSERT_TRUE(BuildHierarchy());
  ASSERT_TRUE(ReserveFrameTables());
  const Fixed edge = 32700 << 16;
  cameraX = cameraY = cameraZ = edge;
  focusX = focusY = focusZ = 0;
  ScratchDir dir;
  std::string script;
  for (const char* key : {"52", "56", "57"}) {  // 4: +x, 8: +y, 9: +z
    for (int i = 0; i < 3; ++i) script += std::string(key) + " 0 0 0\n";
  }
  script += "-1 32767 -32768 1\n-1 -32768 32767 4294967295\n";  // the mouse at its limits
  for (const char* key : {"54", "50", "51"}) {                  // 6: -x, 2: -y, 3: -z
    for (int i = 0; i < 6; ++i) script += std::string(key) + " 0 0 0\n";
  }
  WriteFile(dir.path / "keys.txt", script);
  char error[256];
  ASSERT_TRUE(LoadInputScript((dir.path / "keys.txt").c_str(), error, sizeof error)) << error;
  uint8_t* const saved = screen;
  screen = buffers_.screen.get();
  MainLoop();
  screen = saved;
  ResetHarness();
  // Up three steps past the edge and back six: both wraps happened.
  const Fixed expected = WrapSub(WrapAdd(edge, 3 * CAMERA_STEP), 6 * CAMERA_STEP);
  EXPECT_EQ(cameraX, expected);
  EXPECT_EQ(cameraY, expected);
  EXPECT_EQ(cameraZ, expected);
  EXPECT_EQ(frameCount, 29.0);
}

// From the same back buffer, the stages one after the other and then the
// frame passes: the same listed count and every byte the same.
void ExpectPassesDrawWhatStagesDraw(const uint8_t* start, uint8_t* expected) {
  std::memcpy(backBuffer, start, FRAME_BYTES);
  ClearBackBuffer();
  RenderFrameStages();
  const int listed = visibleCount;
  visibleCount = 0;
  std::memcpy(expected, backBuffer, FRAME_BYTES);

  std::memcpy(backBuffer, start, FRAME_BYTES);
  ClearBackBuffer();
  BuildFrameMatrices();
  ASSERT_EQ(RunFramePasses(), listed);
  ASSERT_EQ(std::memcmp(backBuffer, expected, FRAME_BYTES), 0);
}

}  // namespace

// RenderFrame's own path (transform to drawing, spread over the frame
// threads) against the stages run one after the other, on the same absurd
// worlds, windows and texture corners: the same listed count and every byte
// of the back buffer, textured or flat and then lit, with and without corners that
// repeat a position, for one thread and for several.
TEST_F(Stress, FramePassesDrawWhatTheStagesDraw) {
  constexpr int SCENES_PER_COUNT = 400;
  static const int threadCounts[] = {1, 2, 3, 8};
  static const int objectCounts[] = {0, 1, 13, 14, 40};
  std::vector<uint8_t> start(FRAME_BYTES), expected(FRAME_BYTES);
  for (const int threads : threadCounts) {
    ASSERT_EQ(StartFrameWorkers(threads), threads);
    for (int scene = 0; scene < SCENES_PER_COUNT; ++scene) {
      Rng rng(SEED ^ (0xFA57ull << 32) ^ static_cast<uint64_t>(scene));
      SCOPED_TRACE("threads " + std::to_string(threads) + ", scene " + std::to_string(scene) +
                   ((scene / 5) % 3 == 2 ? ", flat" : ", textured"));
      const int count = objectCounts[scene % 5];
      // Every fourth scene is an ordinary one: a small world in front of the
      // camera, texels inside the texture, the whole window, and objects of
      // up to 80 triangles (lists long enough for the sort's counting pass).
      const bool ordinary = scene % 4 == 2;
      const int32_t typical = ordinary ? 150 << 16 : Uniform(rng, 0, 3) == 0 ? INT32_MAX : 400 << 16;
      // Positions: any value, or in an ordinary scene one within typical.
      auto place = [&](int32_t within) {
        return ordinary ? Uniform(rng, -within, within) : AnyFixed(rng, within);
      };
      MakeObjects(count);
      for (int i = 0; i < count; ++i) {
        Object& obj = objects[i];
        // Now and then one large object, so that work is split inside it.
        const bool large = i == 0 && scene % 7 == 0;
        FillObject(rng, obj,
                   large      ? 9000
                   : ordinary ? 60
                              : 10,
                   large      ? 9000
                   : ordinary ? 80
                              : 12,
                   buffers_.texture.get(), typical / 4);
        obj.posX = place(typical / 2);
        obj.posY = place(typical / 2);
        obj.posZ = place(typical / 2);
        for (int k = 0; ordinary && k < obj.vertexCount; ++k) {
          obj.vertices[k].x = place(typical / 4);
          obj.vertices[k].y = place(typical / 4);
          obj.vertices[k].z = place(typical / 4);
        }
        for (int k = 0; ordinary && k < obj.polygonCount; ++k) {
          for (TexCoord& t : obj.polygons[k].uv)
            t = {Uniform(rng, 0, IMAGE_WIDTH - 1), Uniform(rng, 0, IMAGE_HEIGHT - 1)};
          // Every fifth a part in one colour (all corners on one texel).
          if (k % 5 == 0) obj.polygons[k].uv[1] = obj.polygons[k].uv[2] = obj.polygons[k].uv[0];
        }
        obj.angleX = Uniform(rng, 0, 1023);
        obj.angleY = Uniform(rng, 0, 1023);
        obj.angleZ = Uniform(rng, 0, 1023);
        // Every other scene, corners repeated at the positions of earlier
        // ones (the shared-vertex path).
        if (scene % 2 == 1) {
          for (int k = 1; k < obj.vertexCount; ++k) {
            if (Uniform(rng, 0, 1) == 0) continue;
            const Vertex& from = obj.vertices[Uniform(rng, 0, k - 1)];
            obj.vertices[k].x = from.x;
            obj.vertices[k].y = from.y;
            obj.vertices[k].z = from.z;
          }
        }
      }
      ASSERT_NO_FATAL_FAILURE(MakeNormals());
      ASSERT_TRUE(BuildHierarchy());
      ASSERT_TRUE(ReserveFrameTables());
      // Now and then a few corners move after the tables were made.
      if (scene % 6 == 3) {
        for (int i = 0; i < count; ++i) {
          for (int k = 0; k < 3 && objects[i].vertexCount > 0; ++k) {
            objects[i].vertices[Uniform(rng, 0, objects[i].vertexCount - 1)].x = AnyFixed(rng, typical / 4);
          }
        }
      }
      renderShading = (scene / 5) % 3 == 2 ? RenderShading::FLAT : RenderShading::TEXTURED;
      cameraX = place(typical);
      cameraY = place(typical);
      cameraZ = Uniform(rng, 0, 1) && !ordinary ? AnyFixed(rng, typical) : -(500 << 16);
      focusX = place(typical / 8);
      focusY = place(typical / 8);
      focusZ = place(typical / 8);
      if (Uniform(rng, 0, 2) == 0 || ordinary) {
        clipMinX = clipMinY = 0;
        clipMaxX = FRAME_WIDTH;
        clipMaxY = FRAME_HEIGHT - 1;
      } else {
        RandomWindow(rng);
      }
      Scribble(rng, start.data());

      ASSERT_NO_FATAL_FAILURE(ExpectPassesDrawWhatStagesDraw(start.data(), expected.data()));
      SCOPED_TRACE(scene % 3 == 0 ? "lit, dithered" : "lit");
      renderShading = RenderShading::LIT;
      lightDither = scene % 3 == 0;
      ASSERT_NO_FATAL_FAILURE(ExpectPassesDrawWhatStagesDraw(start.data(), expected.data()));
      lightDither = false;
    }
  }
  StopFrameWorkers();
  renderShading = RenderShading::TEXTURED;
}

// The same on long lists, sorted by every thread and binned by band: many
// small triangles with now and then a large one, some crossing the near
// plane, in random windows. Scenes whose lists fit the bands' tables and
// scenes of mostly large triangles, which do not, both occur.
TEST_F(Stress, FramePassesDrawLongListsWhatTheStagesDraw) {
  constexpr int SCENES_PER_COUNT = 12;
  static const int threadCounts[] = {2, 3, 8};
  std::vector<uint8_t> start(FRAME_BYTES), expected(FRAME_BYTES);
  int binned = 0, whole = 0, paired = 0;
  for (const int threads : threadCounts) {
    ASSERT_EQ(StartFrameWorkers(threads), threads);
    for (int scene = 0; scene < SCENES_PER_COUNT; ++scene) {
      Rng rng(SEED ^ (0x1B16ull << 32) ^ static_cast<uint64_t>(scene));
      SCOPED_TRACE("threads " + std::to_string(threads) + ", scene " + std::to_string(scene));
      // One large triangle in this many; scene 11's are mostly large.
      const int largeShare = scene == 11 ? 1 : scene % 3 == 0 ? 20 : 400;
      MakeObjects(2);
      for (int i = 0; i < objectCount; ++i) {
        Object& obj = objects[i];
        // Scene 0 is large enough for the listing to stream its records.
        obj.polygonCount = scene == 0 ? 140000 : Uniform(rng, 3000, 6000);
        obj.vertexCount = 3 * obj.polygonCount;
        obj.vertices = new Vertex[static_cast<size_t>(obj.vertexCount)]();
        obj.polygons = new Polygon[static_cast<size_t>(obj.polygonCount)]();
        for (int k = 0; k < obj.polygonCount; ++k) {
          const Fixed size = (Uniform(rng, 1, largeShare) == 1 ? 120 : Uniform(rng, 1, 6)) << 16;
          const Fixed cx = Uniform(rng, -150 << 16, 150 << 16), cy = Uniform(rng, -150 << 16, 150 << 16);
          const Fixed cz = Uniform(rng, -150 << 16, 150 << 16);
          Polygon& p = obj.polygons[k];
          for (int c = 0; c < 3; ++c) {
            Vertex& v = obj.vertices[3 * k + c];
            v = {};
            v.x = cx + Uniform(rng, -size, size);
            v.y = cy + Uniform(rng, -size, size);
            v.z = cz + Uniform(rng, -size, size);
            p.v[c] = &v;
          }
          RandomTexCoords(rng, p);
          p.color = static_cast<uint8_t>(Uniform(rng, 0, 255));
          p.texture = buffers_.texture.get();
        }
        obj.angleX = Uniform(rng, 0, 1023);
        obj.angleY = Uniform(rng, 0, 1023);
        obj.angleZ = Uniform(rng, 0, 1023);
      }
      ASSERT_NO_FATAL_FAILURE(MakeNormals());
      ASSERT_TRUE(BuildHierarchy());
      ASSERT_TRUE(ReserveFrameTables());
      // A corner moved far back after the tables were made: the frame must
      // still draw the triangle as the stages do.
      if (scene % 4 == 3) objects[0].polygons[objects[0].polygonCount - 1].v[0] = &objects[0].vertices[0];
      renderShading = scene % 2 == 1 ? RenderShading::FLAT : RenderShading::TEXTURED;
      // The camera outside the cloud, or inside it (the near plane cuts).
      cameraX = cameraY = 0;
      cameraZ = scene % 4 == 2 ? -(40 << 16) : -(500 << 16);
      focusX = focusY = focusZ = 0;
      if (scene % 3 == 1) {
        RandomWindow(rng);
      } else {
        clipMinX = clipMinY = 0;
        clipMaxX = FRAME_WIDTH;
        clipMaxY = FRAME_HEIGHT - 1;
      }
      Scribble(rng, start.data());

      ASSERT_NO_FATAL_FAILURE(ExpectPassesDrawWhatStagesDraw(start.data(), expected.data()));
      ++(plan.binned ? binned : whole);
      SCOPED_TRACE(scene % 3 == 0 ? "lit, dithered" : "lit");
      renderShading = RenderShading::LIT;
      lightDither = scene % 3 == 0;
      ASSERT_NO_FATAL_FAILURE(ExpectPassesDrawWhatStagesDraw(start.data(), expected.data()));
      lightDither = false;
      paired += plan.paired;
    }
  }
  StopFrameWorkers();
  renderShading = RenderShading::TEXTURED;
  EXPECT_GT(binned, 0);
  EXPECT_GT(whole, 0);
  EXPECT_GT(paired, 0);
}
