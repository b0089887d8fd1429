// The lit mode: the light table made from the palette, the corner normals
// made from the triangles, the light of a frame fixed to the camera, and
// the lit fill's pixels (reference and band fill).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/fast/band_fills.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "scene/normals.h"
#include "tests/support/fixture.h"

namespace {

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

class Light : public FreshState {};

// One object at the origin seen by a camera at z = -500 looking at it;
// corners given as (x, y, z) world units, three per triangle.
void WorldOf(const std::vector<std::array<double, 3>>& corners) {
  FreeWorld();
  const char text[] = "camera = 0 0 -500 0 0 0 0\nobjects = 1\nobject = 0 0 0 0 0 0\n";
  ASSERT_EQ(ParseWorld("mem.wdb", text, sizeof text - 1, 0), 1) << loadError;
  Object& o = objects[0];
  o.vertexCount = static_cast<int>(corners.size());
  o.vertices = new Vertex[corners.size()]();
  for (size_t i = 0; i < corners.size(); ++i) {
    o.vertices[i].x = F(corners[i][0]);
    o.vertices[i].y = F(corners[i][1]);
    o.vertices[i].z = F(corners[i][2]);
  }
  o.polygonCount = o.vertexCount / 3;
  o.polygons = new Polygon[static_cast<size_t>(o.polygonCount)]();
  for (int i = 0; i < o.polygonCount; ++i)
    for (int k = 0; k < 3; ++k) o.polygons[i].v[k] = &o.vertices[3 * i + k];
  ASSERT_TRUE(BuildCornerNormals(&o));
  ASSERT_TRUE(BuildHierarchy());
  ASSERT_TRUE(ReserveFrameTables());
}

using Point = std::array<double, 3>;

// A triangle wound so that its drawn side faces out along outward: the
// engine draws (a, b, c) when (c - a) x (b - a) points that way.
void AddFacing(std::vector<Point>& out, Point a, Point b, Point c, Point outward) {
  const Point e1 = {c[0] - a[0], c[1] - a[1], c[2] - a[2]}, e2 = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const Point n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
  if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0) std::swap(b, c);
  out.insert(out.end(), {a, b, c});
}

// A cube of half-size s at the origin, two triangles a face, wound outward.
std::vector<Point> Cube(double s) {
  std::vector<Point> out;
  for (int axis = 0; axis < 3; ++axis) {
    for (double side : {-1.0, 1.0}) {
      Point corner[4];
      for (int k = 0; k < 4; ++k) {
        Point p;
        p[axis] = side * s;
        p[(axis + 1) % 3] = (k & 1 ? s : -s);
        p[(axis + 2) % 3] = (k & 2 ? s : -s);
        corner[k] = p;
      }
      Point outward = {0, 0, 0};
      outward[axis] = side;
      AddFacing(out, corner[0], corner[1], corner[2], outward);
      AddFacing(out, corner[3], corner[2], corner[1], outward);
    }
  }
  return out;
}

// A sphere of radius r: rings of triangles between latitudes, wound outward.
std::vector<Point> Sphere(double r, int rings, int segments) {
  const double pi = 3.14159265358979;
  auto at = [&](int i, int j) {
    const double lat = pi * i / rings - pi / 2, lon = 2 * pi * j / segments;
    return Point{r * std::cos(lat) * std::cos(lon), r * std::sin(lat), r * std::cos(lat) * std::sin(lon)};
  };
  std::vector<Point> out;
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const Point a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      const Point mid = {(a[0] + c[0]) / 2, (a[1] + c[1]) / 2, (a[2] + c[2]) / 2};
      if (i > 0) AddFacing(out, a, b, d, mid);
      if (i < rings - 1) AddFacing(out, b, c, d, mid);
    }
  }
  return out;
}

const Normal& CornerNormal(const Object& o, int polygon, int k) {
  return o.normals[o.cornerNormals[3 * polygon + k]];
}

double Length(const Normal& n) {
  const double x = n.x, y = n.y, z = n.z;
  return std::sqrt(x * x + y * y + z * z) / 65536;
}

// Brightness of a 6-bit palette entry: the sum of its levels.
int Brightness(const uint8_t* palette, int entry) {
  return palette[3 * entry] + palette[3 * entry + 1] + palette[3 * entry + 2];
}

}  // namespace

TEST_F(Light, TableOfAGreyRampIsMonotoneAndAvoidsTheReservedEntries) {
  // Entry i a grey of level i / 4, the reserved ones included.
  uint8_t palette[PALETTE_BYTES];
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<uint8_t>(i / 4);
  BuildLightTable(palette);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(lightTable[(LIGHT_LEVELS - 1) * 256 + i], i) << "full light shows the entry itself";
    for (int level = 0; level < LIGHT_LEVELS; ++level) {
      const int chosen = lightTable[level * 256 + i];
      if (level < LIGHT_LEVELS - 1) {
        EXPECT_NE(chosen, CLEAR_INDEX);
        EXPECT_NE(chosen, TEXT_CYAN_INDEX);
        EXPECT_NE(chosen, TEXT_WHITE_INDEX);
        // The nearest grey to i / 4 * level / 31 is within half a step.
        EXPECT_LE(std::abs(Brightness(palette, chosen) / 3.0 - i / 4 * level / 31.0), 0.5 + 1e-9);
      }
      if (level > 0) {
        EXPECT_GE(Brightness(palette, chosen), Brightness(palette, lightTable[(level - 1) * 256 + i]));
      }
      if (i > 0) {
        EXPECT_GE(Brightness(palette, chosen), Brightness(palette, lightTable[level * 256 + i - 1]));
      }
    }
  }
}

TEST_F(Light, TableDarkensAColourAlongItsOwnHue) {
  // A red ramp among greys: half light of full red is the half red, not a grey.
  uint8_t palette[PALETTE_BYTES] = {};
  for (int i = 16; i < 48; ++i) palette[3 * i] = static_cast<uint8_t>(2 * (i - 16) + 1);  // reds 1..63
  for (int i = 48; i < 256; ++i)
    palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = (i - 48) * 63 / 207;
  BuildLightTable(palette);
  const int fullRed = 47;  // level 63
  const int half = lightTable[15 * 256 + fullRed];
  EXPECT_EQ(palette[3 * half + 1], 0);
  EXPECT_EQ(palette[3 * half + 2], 0);
  EXPECT_NEAR(palette[3 * half], 63 * 15 / 31.0, 1.0);
}

TEST_F(Light, CubeCornersKeepTheirFacesNormalsAtTheCreases) {
  // The same cube with its corners shared between faces and with corners of
  // their own: corners meet by position, so both give the same normals.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared corners" : "corners of their own");
    ASSERT_NO_FATAL_FAILURE(WorldOf(Cube(50)));
    Object& o = objects[0];
    if (shared) {
      // Point every corner at the first vertex of its position.
      for (int i = 0; i < o.polygonCount; ++i)
        for (Vertex*& v : o.polygons[i].v)
          for (int k = 0; k < o.vertexCount; ++k)
            if (o.vertices[k].x == v->x && o.vertices[k].y == v->y && o.vertices[k].z == v->z) {
              v = &o.vertices[k];
              break;
            }
      ASSERT_TRUE(BuildCornerNormals(&o));
    }
    EXPECT_EQ(o.normalCount, 6);
    for (int i = 0; i < o.polygonCount; ++i) {
      const Normal face = FaceNormal(*o.polygons[i].v[0], *o.polygons[i].v[1], *o.polygons[i].v[2]);
      // Out of the cube: along the corner's own axis, away from the centre.
      const Vertex& a = *o.polygons[i].v[0];
      const Vertex& b = *o.polygons[i].v[1];
      const Vertex& c = *o.polygons[i].v[2];
      const int64_t outward = int64_t{face.x} * (a.x + b.x + c.x) + int64_t{face.y} * (a.y + b.y + c.y) +
                              int64_t{face.z} * (a.z + b.z + c.z);
      EXPECT_GT(outward, 0) << "triangle " << i;
      for (int k = 0; k < 3; ++k) {
        const Normal& n = CornerNormal(o, i, k);
        EXPECT_EQ(n.x, face.x);
        EXPECT_EQ(n.y, face.y);
        EXPECT_EQ(n.z, face.z);
        EXPECT_EQ(std::abs(n.x) + std::abs(n.y) + std::abs(n.z), 65536) << "a unit axis";
      }
    }
  }
}

TEST_F(Light, SphereCornersAreSmooth) {
  ASSERT_NO_FATAL_FAILURE(WorldOf(Sphere(100, 12, 24)));
  const Object& o = objects[0];
  for (int i = 0; i < o.polygonCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      const Vertex& v = *o.polygons[i].v[k];
      const Normal& n = CornerNormal(o, i, k);
      const double nx = n.x, ny = n.y, nz = n.z, x = v.x, y = v.y, z = v.z;
      const double radial = (nx * x + ny * y + nz * z) / 65536 / std::sqrt(x * x + y * y + z * z);
      EXPECT_NEAR(Length(n), 1.0, 1e-4);
      EXPECT_GT(radial, 0.995) << "triangle " << i << " corner " << k << ": along the radius";
      // Every triangle meeting at this position takes the same normal.
      for (int j = 0; j < o.polygonCount; ++j)
        for (int m = 0; m < 3; ++m) {
          const Vertex& w = *o.polygons[j].v[m];
          if (w.x == v.x && w.y == v.y && w.z == v.z) {
            EXPECT_EQ(CornerNormal(o, j, m).x, n.x);
            EXPECT_EQ(CornerNormal(o, j, m).y, n.y);
            EXPECT_EQ(CornerNormal(o, j, m).z, n.z);
          }
        }
    }
  }
}

TEST_F(Light, TheLightStaysWithTheCamera) {
  // A cube turned a quarter and a half turn about y, and the camera moved
  // round it: whichever face looks at the camera gets the same light, the
  // most of any face the camera sees.
  ASSERT_NO_FATAL_FAILURE(WorldOf(Cube(50)));
  Object& o = objects[0];
  int facingLight = -1;
  for (const int turn : {0, 256, 512}) {
    for (const double cameraAt : {-500.0, 500.0}) {
      SCOPED_TRACE("turn " + std::to_string(turn) + ", camera at z " + std::to_string(cameraAt));
      o.angleY = turn;
      cameraX = cameraY = 0;
      cameraZ = F(cameraAt);
      TransformScene();
      LightScene();
      ClipAndProjectScene();
      CullBackFaces();
      ASSERT_EQ(visibleCount, 2) << "the camera sees one face";
      for (int i = 0; i < visibleCount; ++i) {
        for (int k = 0; k < 3; ++k) {
          const int light = visiblePolygons[i]->light[k];
          if (facingLight < 0) facingLight = light;
          EXPECT_EQ(light, facingLight);
        }
      }
    }
  }
  // Facing the camera: the product with the light is 2/3 (light (-1, -2, -2) / 3).
  EXPECT_NEAR(facingLight / 255.0, std::sqrt(0.12 + 0.88 * 2 / 3.0), 0.01);
}

TEST_F(Light, ClipCornersInterpolateTheLight) {
  // One corner behind the near plane: the cuts lie halfway along its edges.
  Vertex v[3] = {};
  v[0].cz = NEAR_Z - F(100);
  v[1].cz = NEAR_Z + F(100);
  v[2].cz = NEAR_Z + F(100);
  Polygon p = {};
  for (int k = 0; k < 3; ++k) p.v[k] = &v[k];
  p.light[0] = 0;
  p.light[1] = 200;
  p.light[2] = 101;
  ClipPolygonNear(&p);
  ASSERT_EQ(p.clipCount, 4);
  // Edges 2-0 (cut), 0-1 (cut, then corner 1), 1-2 (corner 2).
  EXPECT_EQ(p.clipLight[0], 51);   // 101 toward 0, halfway: 101 + (0 - 101) / 2 truncated toward 0
  EXPECT_EQ(p.clipLight[1], 100);  // 0 toward 200, halfway
  EXPECT_EQ(p.clipLight[2], 200);
  EXPECT_EQ(p.clipLight[3], 101);
}

TEST_F(Light, LitTrianglePixels) {
  // Texel 5 everywhere; the light table turns it into 'a' + level, so the
  // picture shows each pixel's light level. Corners (sx, sy; light):
  // (0, 0; 0), (0, 8; 0), (8, 8; 248): the light grows by 31 a column, that
  // is level 31 * i >> 3 at column i (a, d, h, l, p, t, x).
  const std::vector<uint8_t> texels(TEXTURE_BYTES, 5);
  for (int level = 0; level < LIGHT_LEVELS; ++level)
    lightTable[level * 256 + 5] = static_cast<uint8_t>('a' + level);
  const char* expected[] = {".........", "a........", "ad.......", "adh......", "adhl.....",
                            "adhlp....", "adhlpt...", "adhlptx..", "........."};
  auto check = [&](const char* fill) {
    SCOPED_TRACE(fill);
    for (int y = 0; y < 9; ++y)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(backBuffer) + y * FRAME_WIDTH, 9), expected[y])
          << "row " << y;
    for (int i = 0; i < FRAME_BYTES; ++i)
      if (i % FRAME_WIDTH >= 9 || i / FRAME_WIDTH >= 9) {
        ASSERT_EQ(backBuffer[i], '.') << "pixel " << i;
      }
  };

  Polygon p = {};
  p.clipCount = 3;
  const int corners[3][3] = {{0, 0, 0}, {0, 8, 0}, {8, 8, 248}};
  for (int k = 0; k < 3; ++k) {
    p.clip[k].sx = corners[k][0];
    p.clip[k].sy = corners[k][1];
    p.clipLight[k] = static_cast<uint8_t>(corners[k][2]);
  }
  p.texture = texels.data();
  std::memset(backBuffer, '.', FRAME_BYTES);
  FillPolygonLit(&p);
  check("the lit fill");

  static BandTables band;
  const BandCorner bandCorners[3] = {{0, 0, 0, 0}, {0, 8, 0, 0}, {8, 8, 0, 0}};
  const uint8_t lights[3] = {0, 0, 248};
  std::memset(backBuffer, '.', FRAME_BYTES);
  FillTriangleBandLit(backBuffer, bandCorners, lights, texels.data(), band, 0, 199);
  check("the band fill");
  std::memset(backBuffer, '.', FRAME_BYTES);
  FillPolygonBandLit(backBuffer, bandCorners, lights, 3, texels.data(), band, 0, 199);
  check("the band fill through its tables");
}

TEST_F(Light, PartsInOneColourAreLitFromTheTexelBeside) {
  // All three corners on texel (10, 20): textured shows it, lit the texel
  // to its right (an imported part's own colour beside its shade), and a
  // part on the last column keeps its own texel.
  std::vector<uint8_t> texels(TEXTURE_BYTES, 0);
  texels[20 * 320 + 10] = 7;
  texels[20 * 320 + 11] = 9;
  texels[20 * 320 + 319] = 4;
  for (int level = 0; level < LIGHT_LEVELS; ++level)
    for (int t : {4, 7, 9}) lightTable[level * 256 + t] = static_cast<uint8_t>(100 + t);
  struct Case {
    int u;
    RenderShading shading;
    int drawn;
  };
  for (const Case c : {Case{10, RenderShading::TEXTURED, 7}, Case{10, RenderShading::LIT, 109},
                       Case{319, RenderShading::LIT, 104}}) {
    SCOPED_TRACE("u " + std::to_string(c.u) + (c.shading == RenderShading::LIT ? ", lit" : ", textured"));
    Polygon p = {};
    p.clipCount = 3;
    const int corners[3][2] = {{10, 10}, {10, 30}, {30, 30}};
    for (int k = 0; k < 3; ++k) p.clip[k] = {0, 0, 0, c.u, 20, corners[k][0], corners[k][1], 0, nullptr};
    p.texture = texels.data();
    std::memset(backBuffer, 0, FRAME_BYTES);
    if (c.shading == RenderShading::LIT) {
      FillPolygonLit(&p);
    } else {
      FillPolygonTextured(&p);
    }
    EXPECT_EQ(backBuffer[20 * 320 + 12], c.drawn);
    if (c.shading != RenderShading::LIT) continue;
    static BandTables band;
    const BandCorner bandCorners[3] = {{10, 10, c.u, 20}, {10, 30, c.u, 20}, {30, 30, c.u, 20}};
    const uint8_t lights[3] = {100, 100, 100};
    std::memset(backBuffer, 0, FRAME_BYTES);
    FillTriangleBandLit(backBuffer, bandCorners, lights, texels.data(), band, 0, 199);
    EXPECT_EQ(backBuffer[20 * 320 + 12], c.drawn) << "the band fill";
  }
}

TEST_F(Light, DitheringMixesTheTwoLevelsRoundTheLight) {
  // Light 84 everywhere: level 10 and half of the way to 11. Undithered
  // every pixel takes level 10; dithered, the 4 x 4 pattern gives level 11
  // where its threshold is at least half a level, 8 of every 16 pixels.
  const std::vector<uint8_t> texels(TEXTURE_BYTES, 5);
  for (int level = 0; level < LIGHT_LEVELS; ++level)
    lightTable[level * 256 + 5] = static_cast<uint8_t>(level);
  Polygon p = {};
  p.clipCount = 4;
  const int corners[4][2] = {{0, 0}, {0, 40}, {40, 40}, {40, 0}};
  for (int k = 0; k < 4; ++k) {
    p.clip[k].sx = corners[k][0];
    p.clip[k].sy = corners[k][1];
    p.clipLight[k] = 84;
  }
  p.texture = texels.data();
  const BandCorner bandCorners[4] = {{0, 0, 0, 0}, {0, 40, 0, 0}, {40, 40, 0, 0}, {40, 0, 0, 0}};
  const uint8_t lights[4] = {84, 84, 84, 84};
  static BandTables band;
  for (const bool dither : {false, true}) {
    lightDither = dither;
    for (const char* fill : {"the lit fill", "the band fill", "the band fill of a triangle"}) {
      SCOPED_TRACE(std::string(fill) + (dither ? ", dithered" : ""));
      std::memset(backBuffer, 0xEE, FRAME_BYTES);
      if (fill[4] == 'l') {
        FillPolygonLit(&p);
      } else if (std::strlen(fill) == 13) {
        FillPolygonBandLit(backBuffer, bandCorners, lights, 4, texels.data(), band, 0, 199);
      } else {
        FillTriangleBandLit(backBuffer, bandCorners, lights, texels.data(), band, 0, 199);
      }
      int eleven = 0;
      for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 4; ++x) {
          const int level = backBuffer[y * FRAME_WIDTH + x];
          ASSERT_TRUE(level == 10 || level == 11) << x << "," << y << ": " << level;
          eleven += level == 11;
        }
      EXPECT_EQ(eleven, dither ? 8 : 0);
      EXPECT_EQ(backBuffer[5 * FRAME_WIDTH + 1], 10) << "threshold 4 / 16 at (1, 5)";
      EXPECT_EQ(backBuffer[4 * FRAME_WIDTH + 1], dither ? 11 : 10) << "threshold 8 / 16 at (1, 4)";
    }
  }
  lightDither = false;
}
