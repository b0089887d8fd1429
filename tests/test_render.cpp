// The frame pipeline stage by stage: near clipping, projection, culling,
// depth keys and order, the textured and flat fills (against a slow
// reference), and whole frames with their status lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/platform/display.h"
#include "engine/setup.h"
#include "formats/object_file.h"
#include "math/camera.h"
#include "math/trig.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "scene/scene.h"
#include "tests/support/fixture.h"
#include "tests/support/raster.h"
#include "video/font.h"
#include "video/framebuffer.h"

namespace {

// The conversion truncates toward zero: F(255.99) is 16776560, just short of 256 x 65536 =
// 16777216, which is why the clipping tests can use 255.99 as a depth barely behind the plane. The
// result has to fit 32 bits, so v must lie between -32768 and just under 32768.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

class Render : public FreshState {};

// ---------------------------------------------------------------- clipping

Vertex CameraVertex(double x, double y, double z) {
  Vertex v = {};
  v.cx = F(x);
  v.cy = F(y);
  v.cz = F(z);
  return v;
}

// A polygon with its three corners in one object, ready for ClipPolygonNear. The texture corners
// start at (0,0), (0,100) and (160,100); a test may overwrite them before clipping.
struct Triangle {
  Vertex corners[3];
  Polygon polygon = {};
  Triangle(const Vertex& a, const Vertex& b, const Vertex& c) : corners{a, b, c} {
    // The polygon points into this object's own corners, so a copied Triangle would still refer to
    // the corners of the one it was copied from. The tests build each one in place and pass it by
    // reference.
    for (int k = 0; k < 3; ++k) polygon.v[k] = &corners[k];
    polygon.uv[0] = {0, 0};
    polygon.uv[1] = {0, 100};
    polygon.uv[2] = {160, 100};
  }
};

// The intersection as the clipper defines it: t a Fixed quotient, x and y
// Fixed products, u and v through the single-precision t / 65536.
ClipVertex Intersection(const Triangle& t, int p, int q) {
  // The corners must lie on opposite sides of the plane, or one of them on it, so that the depth
  // difference is not zero and t stays within 0..65536.
  const Vertex& a = t.corners[p];
  const Vertex& b = t.corners[q];
  // The division truncates t. For depths 400 and 100 it is 144 x 65536 / 300 = 31457, with the
  // fraction .28 lost.
  const int64_t tt = (static_cast<int64_t>(NEAR_Z - a.cz) * 65536) / (b.cz - a.cz);
  ClipVertex c = {};
  // Adding 0x8000 before the shift rounds the product to the nearest Fixed unit, whereas the
  // quotient t above was truncated. The 64-bit operands keep the product from overflowing.
  c.x = a.cx + static_cast<Fixed>((static_cast<int64_t>(b.cx - a.cx) * tt + 0x8000) >> 16);
  c.y = a.cy + static_cast<Fixed>((static_cast<int64_t>(b.cy - a.cy) * tt + 0x8000) >> 16);
  c.z = NEAR_Z;
  const float f = static_cast<float>(tt) * (1.0f / 65536.0f);
  // The offset from corner p is truncated toward zero, not the final coordinate, so the direction
  // of the edge shows in the result. From u = 160 toward 0 at t = 31457 the offset -76.8 becomes
  // -76, which gives 84.
  c.u =
      t.polygon.uv[p].u + static_cast<int>((t.polygon.uv[q].u - t.polygon.uv[p].u) * static_cast<double>(f));
  c.v =
      t.polygon.uv[p].v + static_cast<int>((t.polygon.uv[q].v - t.polygon.uv[p].v) * static_cast<double>(f));
  return c;
}

ClipVertex Corner(const Triangle& t, int k) {
  ClipVertex c = {};
  c.x = t.corners[k].cx;
  c.y = t.corners[k].cy;
  c.z = t.corners[k].cz;
  c.u = t.polygon.uv[k].u;
  c.v = t.polygon.uv[k].v;
  return c;
}

ClipVertex At(Fixed x, Fixed y, Fixed z, int u, int v) {
  ClipVertex c = {};
  c.x = x;
  c.y = y;
  c.z = z;
  c.u = u;
  c.v = v;
  return c;
}

// One expected clip entry: corner p of the triangle, or (q >= 0) the cut of
// the edge from corner p toward corner q by the near plane.
struct ClipEntry {
  int p, q;
};
// For a cut the first index is the starting corner, and the order counts because t is truncated.
// Between y = 0 at depth 100 and y = 10 at depth 400, starting from the deep corner gives y =
// 340790, starting from the near one 340780.
constexpr ClipEntry CORNER_0{0, -1}, CORNER_1{1, -1}, CORNER_2{2, -1};
constexpr ClipEntry CUT_2_0{2, 0}, CUT_0_1{0, 1}, CUT_1_2{1, 2};

// The comparison is exact, down to the last Fixed unit. Screen position and depth are left out
// because those belong to the projection, not to the clipper.
void ExpectClip(const ClipVertex& expected, const ClipVertex& actual, int entry) {
  EXPECT_EQ(actual.x, expected.x) << "entry " << entry;
  EXPECT_EQ(actual.y, expected.y) << "entry " << entry;
  EXPECT_EQ(actual.z, expected.z) << "entry " << entry;
  EXPECT_EQ(actual.u, expected.u) << "entry " << entry;
  EXPECT_EQ(actual.v, expected.v) << "entry " << entry;
}

}  // namespace

TEST_F(Render, ClipperTableOfEightOutcomes) {
  struct Case {
    bool in0, in1, in2;
    std::vector<ClipEntry> entries;
  };
  // Entries follow one fixed walk: the cut of edge 2-0, corner 0, the cut of edge 0-1, corner 1,
  // the cut of edge 1-2, corner 2, leaving out whatever does not occur. Later stages depend on
  // this order, since culling looks at the first three entries. One corner behind gives four
  // entries, two behind give three.
  const Case cases[] = {
      {true, true, true, {CORNER_0, CORNER_1, CORNER_2}},
      {false, true, true, {CUT_2_0, CUT_0_1, CORNER_1, CORNER_2}},
      {true, false, true, {CORNER_0, CUT_0_1, CUT_1_2, CORNER_2}},
      {true, true, false, {CUT_2_0, CORNER_0, CORNER_1, CUT_1_2}},
      {true, false, false, {CUT_2_0, CORNER_0, CUT_0_1}},
      {false, true, false, {CUT_0_1, CORNER_1, CUT_1_2}},
      {false, false, true, {CUT_2_0, CUT_1_2, CORNER_2}},
      {false, false, false, {}},
  };
  std::mt19937 rng(31);
  // A corner exactly at NEAR_Z counts as inside, so the inside range begins there and the outside
  // range ends one Fixed unit below it.
  std::uniform_int_distribution<Fixed> side(F(-5000), F(5000)), inside(NEAR_Z, F(5000)),
      outside(F(-5000), NEAR_Z - 1);
  std::uniform_int_distribution<int> u(0, 319), v(0, 199);
  for (const Case& c : cases) {
    const bool in[3] = {c.in0, c.in1, c.in2};
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE(testing::Message() << "inside: " << c.in0 << c.in1 << c.in2 << ", trial " << trial);
      // Trial 0 keeps these hand-picked corners and the default texture corners; later trials
      // replace both with random ones. The middle corner sits close to the plane on either side,
      // at 256.5 or 255.99.
      Triangle t(CameraVertex(-30.5, 4.25, c.in0 ? 700.0 : 12.0),
                 CameraVertex(50.0, -20.0, c.in1 ? 256.5 : 255.99),
                 CameraVertex(3.0, 90.0, c.in2 ? 1000.0 : -300.0));
      if (trial > 0) {
        for (int k = 0; k < 3; ++k) {
          t.corners[k].cx = side(rng);
          t.corners[k].cy = side(rng);
          // In every fifth trial all inside corners lie exactly on the plane, so that cuts
          // degenerate to t = 0 or t = 65536, which random depths would hardly ever hit.
          t.corners[k].cz = trial % 5 == 0 && in[k] ? NEAR_Z : (in[k] ? inside(rng) : outside(rng));
          t.polygon.uv[k] = {u(rng), v(rng)};
        }
      }
      ClipPolygonNear(&t.polygon);
      // This has to be an ASSERT: the loop below reads as many entries as the table lists, and a
      // shorter result would leave old slots to compare.
      ASSERT_EQ(t.polygon.clipCount, static_cast<int>(c.entries.size()));
      for (size_t i = 0; i < c.entries.size(); ++i) {
        const ClipEntry e = c.entries[i];
        const ClipVertex expected = e.q < 0 ? Corner(t, e.p) : Intersection(t, e.p, e.q);
        ExpectClip(expected, t.polygon.clip[i], static_cast<int>(i));
        ASSERT_GE(t.polygon.clip[i].z, NEAR_Z);
      }
      // ExpectClip uses EXPECT, which does not end the test, so this stops at the first bad trial
      // instead of repeating the failure through the remaining ones.
      if (HasFailure()) return;
    }
  }
}

TEST_F(Render, ClipperCutsOneCornerBehindThePlane) {
  Triangle t(CameraVertex(0, 0, 100), CameraVertex(10, 0, 300), CameraVertex(0, 10, 400));
  ClipPolygonNear(&t.polygon);
  ASSERT_EQ(t.polygon.clipCount, 4);
  // Worked by hand, independent of Intersection. On edge 2-0, t = 31457 gives y = 655360 - 314570
  // = 340790, u = 160 - 76 = 84 and v = 100 - 47 = 53. On edge 0-1, t = 156 x 65536 / 200 = 51118
  // gives x = 511180 and v = 77.
  const ClipVertex expected[4] = {
      At(0, 340790, NEAR_Z, 84, 53),  // t = 31457, y = 5.20004
      At(511180, 0, NEAR_Z, 0, 77),   // t = 51118, x = 7.79999
      At(F(10), 0, F(300), 0, 100),
      At(0, F(10), F(400), 160, 100),
  };
  for (int i = 0; i < 4; ++i) ExpectClip(expected[i], t.polygon.clip[i], i);
}

TEST_F(Render, ClipperCornersOnThePlane) {
  // The corner after an outside one lies on the plane: t = 0 repeats it.
  Triangle a(CameraVertex(5, 3, 256), CameraVertex(10, 0, 100), CameraVertex(0, 10, 400));
  ClipPolygonNear(&a.polygon);
  ASSERT_EQ(a.polygon.clipCount, 4);
  ExpectClip(Corner(a, 0), a.polygon.clip[0], 0);
  ExpectClip(Corner(a, 0), a.polygon.clip[1], 1);
  ExpectClip(Intersection(a, 1, 2), a.polygon.clip[2], 2);
  ExpectClip(Corner(a, 2), a.polygon.clip[3], 3);
  // On the edge from corner 1 to corner 2, t = 156 x 65536 / 300 = 34078. So x = 655360 - 340780 =
  // 314580, y = 340780 and u = 83, from 83.2 truncated; v is 100 at both ends.
  EXPECT_EQ(a.polygon.clip[2].x, 314580);
  EXPECT_EQ(a.polygon.clip[2].y, 340780);
  EXPECT_EQ(a.polygon.clip[2].u, 83);
  EXPECT_EQ(a.polygon.clip[2].v, 100);

  // The corner before it is outside: t = 65536 lands exactly on it.
  Triangle b(CameraVertex(0, 0, 100), CameraVertex(5, 3, 256), CameraVertex(0, 10, 400));
  ClipPolygonNear(&b.polygon);
  ASSERT_EQ(b.polygon.clipCount, 4);
  ExpectClip(Intersection(b, 2, 0), b.polygon.clip[0], 0);
  ExpectClip(Corner(b, 1), b.polygon.clip[1], 1);
  ExpectClip(Corner(b, 1), b.polygon.clip[2], 2);
  ExpectClip(Corner(b, 2), b.polygon.clip[3], 3);
}

TEST_F(Render, ClipperLeavesSlotsAloneWhenAllIsBehind) {
  Triangle t(CameraVertex(0, 0, 255.99), CameraVertex(1, 0, -10), CameraVertex(0, 1, 0));
  // The slots get recognisable values and the count a stale 3, so the checks can tell that the
  // clipper resets the count to 0 but writes to none of the slots.
  for (int i = 0; i < CLIP_SLOTS; ++i) {
    t.polygon.clip[i] = {};
    t.polygon.clip[i].x = 1000 + i;
    t.polygon.clip[i].sx = 77;
  }
  t.polygon.clipCount = 3;
  ClipPolygonNear(&t.polygon);
  EXPECT_EQ(t.polygon.clipCount, 0);
  for (int i = 0; i < CLIP_SLOTS; ++i) {
    EXPECT_EQ(t.polygon.clip[i].x, 1000 + i);
    EXPECT_EQ(t.polygon.clip[i].sx, 77);
  }
}

// -------------------------------------------------------------- projection

namespace {

// The projection by its definition, in 64-bit arithmetic.
void ReferenceProjection(const ClipVertex& c, int* sx, int* sy, int* depth) {
  // The quotient truncates toward zero, while the two shifts after it floor. With y = 10 and z =
  // 256 it is 2560, the scaled offset is 8.33 and the row 108; with y = -10 the offset -8.33
  // floors to -9 and the row is 91, so the two are not mirror images about row 100.
  const int64_t qx = (static_cast<int64_t>(c.x) * 65536) / c.z;
  const int64_t qy = (static_cast<int64_t>(c.y) * 65536) / c.z;
  *sx = 160 + static_cast<int>(((qx * 0x1000000 + 0x8000) >> 16) >> 16);
  *sy = 100 + static_cast<int>(((qy * 0xD5551D + 0x8000) >> 16) >> 16);
  *depth = c.z >> 16;
}

// One object holding the given polygons and vertices.
void OneObjectWorld(std::vector<Polygon> polygons, std::vector<Vertex> vertices = {}) {
  // Leaves a world with one object, replacing whatever world was there. The vertices are copied
  // into new storage, so a caller whose polygons need corners must set their v pointers
  // afterwards, to objects[0].vertices. A failed ASSERT in here returns from this helper but does
  // not stop the calling test.
  FreeWorld();
  const char text[] = "camera = 0 0 -500 0 0 0 0\nobjects = 1\nobject = 0 0 0 0 0 0\n";
  // The result 1 means success and is not an object count: the worlds with three objects expect 1
  // as well. The size leaves out the string's terminating zero.
  ASSERT_EQ(ParseWorld("mem.wdb", text, sizeof text - 1, 0), 1) << loadError;
  Object& o = objects[0];
  o.vertexCount = static_cast<int>(vertices.size());
  o.vertices = new Vertex[vertices.size()];
  std::copy(vertices.begin(), vertices.end(), o.vertices);
  o.polygonCount = static_cast<int>(polygons.size());
  o.polygons = new Polygon[polygons.size()];
  std::copy(polygons.begin(), polygons.end(), o.polygons);
  ASSERT_TRUE(BuildHierarchy());
  // This comes last because the frame tables, visiblePolygons among them, are reserved for the
  // polygon counts set above. Code that changes a count later reserves them again.
  ASSERT_TRUE(ReserveFrameTables());
}

}  // namespace

TEST_F(Render, ProjectionTable) {
  struct Case {
    Fixed x, y, z;
    int sx, sy, depth;
  };
  // The offsets are floored, so a point slightly left of or above the centre lands on 159 or 99.
  // The rows with INT32_MIN and INT32_MAX show that nothing wraps: -32768 + 160 = -32608. Depth is
  // the integer part of z, so 1000.99 gives 1000.
  const Case cases[] = {
      {F(0), F(0), F(256), 160, 100, 256},
      {F(1), F(1), F(256), 161, 100, 256},
      {F(10), F(10), F(256), 170, 108, 256},
      {F(-10), F(-10), F(256), 150, 91, 256},
      {F(-1), F(-1), F(512), 159, 99, 512},
      {F(100), F(75), F(1000), 185, 115, 1000},
      {-1, -1, F(256), 160, 100, 256},  // the quotient truncates to 0 before the floor
      {F(0), F(0), F(1000.99), 160, 100, 1000},
      {INT32_MIN, INT32_MIN, F(256), -32608, -27207, 256},
      {INT32_MAX, INT32_MAX, F(256), 32927, 27406, 256},
      {F(3), F(-7.5), INT32_MAX, 160, 99, 32767},
  };
  Polygon p = {};
  p.clipCount = 3;
  std::vector<Polygon> polygons;
  for (const Case& c : cases) {
    Polygon q = p;
    q.clip[0].x = c.x;
    q.clip[0].y = c.y;
    q.clip[0].z = c.z;
    // The unused corners need a nonzero depth too, because the projection divides by z for each
    // entry below clipCount.
    q.clip[1].z = q.clip[2].z = NEAR_Z;
    q.clip[3].sx = 4444;  // past clipCount: stays
    polygons.push_back(q);
  }
  // A polygon with no clip entries keeps its old screen position. The marker 5555 would change if
  // the projection handled slot 0 without looking at the count.
  Polygon stale = p;
  stale.clipCount = 0;
  stale.clip[0].sx = 5555;
  stale.clip[0].z = NEAR_Z;
  polygons.push_back(stale);
  OneObjectWorld(polygons);
  ProjectObject(&objects[0]);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ClipVertex& v = objects[0].polygons[i].clip[0];
    EXPECT_EQ(v.sx, c.sx) << "case " << i;
    EXPECT_EQ(v.sy, c.sy) << "case " << i;
    EXPECT_EQ(v.depth, c.depth) << "case " << i;
    EXPECT_EQ(objects[0].polygons[i].clip[3].sx, 4444) << "case " << i;
  }
  EXPECT_EQ(objects[0].polygons[std::size(cases)].clip[0].sx, 5555);
}

TEST_F(Render, ClippedAndProjectedCornersOfAnObjectMatchTheDefinition) {
  std::mt19937 rng(1234);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<Vertex> vertices;
  for (int i = 0; i < 60; ++i) {
    // Every seventh vertex lies exactly on the near plane. The random depths run from -200 to
    // 3000, so polygons fall behind the plane, in front of it and across it.
    double z = i % 7 == 0 ? 256.0 : uniform(-200.0, 3000.0);
    vertices.push_back(CameraVertex(uniform(-3000, 3000), uniform(-3000, 3000), z));
  }
  std::vector<Polygon> polygons(200);
  for (Polygon& p : polygons) {
    p = {};
    p.uv[0] = {0, 0};
    p.uv[1] = {0, 100};
    p.uv[2] = {160, 100};
  }
  OneObjectWorld(polygons, vertices);
  Object& o = objects[0];
  std::uniform_int_distribution<int> pick(0, o.vertexCount - 1);
  // The corners are set here because OneObjectWorld copied the vertices. A polygon may pick the
  // same vertex twice, and its corners must still match the definition.
  for (int i = 0; i < o.polygonCount; ++i)
    for (int k = 0; k < 3; ++k) o.polygons[i].v[k] = &o.vertices[pick(rng)];
  for (int frame = 0; frame < 2; ++frame) {
    // The second frame moves every vertex, as a new camera would.
    if (frame == 1)
      for (int i = 0; i < o.vertexCount; ++i) o.vertices[i].cz += F(37.5);
    for (int i = 0; i < o.polygonCount; ++i) ClipPolygonNear(&o.polygons[i]);
    ProjectObject(&o);
    for (int i = 0; i < o.polygonCount; ++i) {
      const Polygon& p = o.polygons[i];
      for (int k = 0; k < p.clipCount; ++k) {
        int sx, sy, depth;
        ReferenceProjection(p.clip[k], &sx, &sy, &depth);
        ASSERT_EQ(p.clip[k].sx, sx) << "polygon " << i << " entry " << k << " frame " << frame;
        ASSERT_EQ(p.clip[k].sy, sy) << "polygon " << i << " entry " << k << " frame " << frame;
        ASSERT_EQ(p.clip[k].depth, depth) << "polygon " << i << " entry " << k << " frame " << frame;
      }
    }
  }
}

// ----------------------------------------------------- culling and sorting

namespace {

// Makes a polygon as it would stand after clipping and projection, so culling and sorting can be
// tested alone. The z and depth fields agree, which keeps the depth key equal to the given depth.
// Corners fill the clip slots unchecked, so there must be no more than CLIP_SLOTS of them.
Polygon Screen(std::initializer_list<std::pair<int, int>> corners, int depth = 300) {
  Polygon p = {};
  for (auto [x, y] : corners) {
    ClipVertex& c = p.clip[p.clipCount++];
    c.sx = x;
    c.sy = y;
    c.z = depth << 16;
    c.depth = depth;
  }
  return p;
}

// The indices come from a pointer difference, which has meaning only while the whole visible list
// points into the polygons of object 0.
std::vector<int> ListedIndices() {
  std::vector<int> out;
  for (int i = 0; i < visibleCount; ++i)
    out.push_back(static_cast<int>(visiblePolygons[i] - objects[0].polygons));
  return out;
}

}  // namespace

TEST_F(Render, CullingBySignOfTheScreenCrossProduct) {
  // With a count of 0 the polygon must be left out although its slots hold the same corners as
  // polygon 0, which is listed.
  Polygon staleFront = Screen({{10, 10}, {10, 20}, {20, 20}});
  staleFront.clipCount = 0;  // wholly behind the plane; its slots say front-facing
  // A polygon is listed when the cross product of its first two screen edges is negative; 0 is
  // culled. For polygon 0 the edges (0,10) and (10,0) give 0 x 0 - 10 x 10 = -100. For polygon 7
  // the product is 54000 x 64000 = 3456000000, which would change sign in 32 bits.
  OneObjectWorld({
      Screen({{10, 10}, {10, 20}, {20, 20}}),                       // 0: cross -100, listed
      Screen({{10, 10}, {20, 20}, {10, 20}}),                       // 1: +100, culled
      Screen({{0, 0}, {5, 5}, {10, 10}}),                           // 2: collinear
      Screen({{7, 7}, {7, 7}, {30, 2}}),                            // 3: first two coincide
      Screen({{10, 10}, {10, 20}, {20, 20}, {-500, -900}}),         // 4: four corners, first three decide
      Screen({{10, 10}, {20, 20}, {10, 20}, {-500, 900}}),          // 5: culled likewise
      staleFront,                                                   // 6
      Screen({{-32000, -27000}, {-32000, 27000}, {32000, 27000}}),  // 7: products past 32 bits
      Screen({{-32000, -27000}, {32000, 27000}, {-32000, 27000}}),  // 8: the same, reversed
      Screen({{100, 100}, {101, 150}, {102, 100}}),                 // 9: listed
  });
  CullBackFaces();
  EXPECT_EQ(ListedIndices(), (std::vector<int>{0, 4, 7, 9}));
}

TEST_F(Render, CornerOnThePlaneBesideOneBehindIsCulled) {
  // Clipping repeats the corner on the plane as the first two entries: the
  // screen cross product is 0 whatever the third corner.
  OneObjectWorld(std::vector<Polygon>(1),
                 {CameraVertex(5, 3, 256), CameraVertex(10, 0, 100), CameraVertex(0, 10, 400)});
  Polygon& p = objects[0].polygons[0];
  for (int k = 0; k < 3; ++k) p.v[k] = &objects[0].vertices[k];
  ClipPolygonNear(&p);
  ProjectObject(&objects[0]);
  ASSERT_EQ(p.clipCount, 4);
  EXPECT_EQ(p.clip[0].sx, p.clip[1].sx);
  EXPECT_EQ(p.clip[0].sy, p.clip[1].sy);
  CullBackFaces();
  EXPECT_EQ(visibleCount, 0);
}

TEST_F(Render, CullingListsAllObjectsInSceneOrder) {
  FreeWorld();
  const char text[] =
      "camera = 0 0 -500 0 0 0 0\nobjects = 3\na = 0 0 0 0 0 0\nb = 0 0 0 0 0 0\nc = 0 0 0 0 0 0\n";
  ASSERT_EQ(ParseWorld("mem.wdb", text, sizeof text - 1, 0), 1);
  const Polygon front = Screen({{10, 10}, {10, 20}, {20, 20}});
  const Polygon back = Screen({{10, 10}, {20, 20}, {10, 20}});
  // The object in the middle has no polygons, so the list must go on from object 0 to object 2
  // with nothing between them, and in the order of the polygons within each object.
  const std::vector<Polygon> lists[3] = {{back, front, front}, {}, {front, back, front}};
  for (int i = 0; i < 3; ++i) {
    objects[i].polygonCount = static_cast<int>(lists[i].size());
    objects[i].polygons = new Polygon[lists[i].size()];
    std::copy(lists[i].begin(), lists[i].end(), objects[i].polygons);
  }
  ASSERT_TRUE(ReserveFrameTables());
  CullBackFaces();
  ASSERT_EQ(visibleCount, 4);
  EXPECT_EQ(visiblePolygons[0], &objects[0].polygons[1]);
  EXPECT_EQ(visiblePolygons[1], &objects[0].polygons[2]);
  EXPECT_EQ(visiblePolygons[2], &objects[2].polygons[0]);
  EXPECT_EQ(visiblePolygons[3], &objects[2].polygons[2]);

  // With all polygons turned away the count must drop from 4 back to 0, not keep the earlier
  // entries, and sorting an empty list must do nothing.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < objects[i].polygonCount; ++k) objects[i].polygons[k] = back;
  CullBackFaces();
  EXPECT_EQ(visibleCount, 0);
  SortPolygons();
  EXPECT_EQ(visibleCount, 0);
}

TEST_F(Render, EveryFrontFacingPolygonIsListed) {
  // All 3500 polygons share the depth key 300, so the sort must also leave the last one last.
  OneObjectWorld(std::vector<Polygon>(3500, Screen({{10, 10}, {10, 20}, {20, 20}})));
  CullBackFaces();
  ASSERT_EQ(visibleCount, 3500);
  EXPECT_EQ(visiblePolygons[3499], &objects[0].polygons[3499]);
  SortPolygons();
  EXPECT_EQ(visiblePolygons[3499], &objects[0].polygons[3499]);
}

TEST_F(Render, DepthKeysAndTheComparison) {
  auto withDepths = [](std::initializer_list<int> depths) {
    Polygon p = {};
    for (int d : depths) {
      p.clip[p.clipCount].z = d << 16;
      p.clip[p.clipCount++].depth = d;
    }
    return p;
  };
  OneObjectWorld({withDepths({300, 301, 400}), withDepths({300, 301, 301}), withDepths({256, 1000, 500, 700}),
                  withDepths({32767, 32767, 32766}), withDepths({257, 256, 256})});
  for (int i = 0; i < 5; ++i) visiblePolygons[i] = &objects[0].polygons[i];
  visibleCount = 5;
  SortPolygons();
  // The key is the lowest plus the highest depth, halved and rounded down: (300 + 400) >> 1 = 350
  // whatever the corner between them, and (300 + 301) >> 1 = 300. The third polygon has its
  // highest depth in the second corner and a fourth corner that must count too: (256 + 1000) >> 1
  // = 628.
  EXPECT_EQ(objects[0].polygons[0].depthKey, 350);
  EXPECT_EQ(objects[0].polygons[1].depthKey, 300);
  EXPECT_EQ(objects[0].polygons[2].depthKey, 628);
  EXPECT_EQ(objects[0].polygons[3].depthKey, 32766);
  EXPECT_EQ(objects[0].polygons[4].depthKey, 256);
  EXPECT_EQ(ListedIndices(), (std::vector<int>{3, 2, 0, 1, 4}));

  Polygon a = {}, b = {};
  a.depthKey = 400;
  b.depthKey = 300;
  // The comparison receives pointers to list entries, which are themselves pointers, in the manner
  // of qsort.
  Polygon* pa = &a;
  Polygon* pb = &b;
  EXPECT_EQ(CompareDepth(&pa, &pb), -1);  // the farther one first
  EXPECT_EQ(CompareDepth(&pb, &pa), 1);
  EXPECT_EQ(CompareDepth(&pa, &pa), 0);
}

TEST_F(Render, SortIsFarToNearAndKeepsListOrderForEqualKeys) {
  std::mt19937 rng(99);
  for (int n : {0, 1, 7, 32, 33, 500, 2999}) {
    // A spread of 3 makes many equal keys and so tests that their order is kept; 32511 reaches
    // from 256 to 32767, the full range of depths used here.
    for (int spread : {3, 40, 32511}) {
      SCOPED_TRACE(testing::Message() << n << " polygons, " << spread << " keys");
      std::uniform_int_distribution<int> key(256, 256 + spread);
      std::vector<Polygon> polygons;
      for (int i = 0; i < n; ++i) {
        const int k = key(rng);
        Polygon p = {};
        p.clipCount = 3;
        // Polygons with an odd index spread their depths one below and one above k, which still
        // gives the key k, except where the clamp cuts one side off. The expected key is therefore
        // worked out again from the depths below.
        const int depths[3] = {k, k - (i % 2), k + (i % 2)};
        for (int j = 0; j < 3; ++j) p.clip[j].depth = std::clamp(depths[j], 256, 32767);
        polygons.push_back(p);
      }
      OneObjectWorld(polygons);
      // The list in a shuffled order, as culling of several objects gives it.
      std::vector<Polygon*> list;
      for (int i = 0; i < n; ++i) list.push_back(&objects[0].polygons[i]);
      // Shuffling separates list order from memory order. A sort that broke ties by address would
      // pass with an unshuffled list and fails here.
      std::shuffle(list.begin(), list.end(), rng);
      std::copy(list.begin(), list.end(), visiblePolygons);
      visibleCount = n;
      SortPolygons();
      for (Polygon* p : list) {
        int lo = 65535, hi = -65536;
        for (int j = 0; j < p->clipCount; ++j) {
          lo = std::min(lo, p->clip[j].depth);
          hi = std::max(hi, p->clip[j].depth);
        }
        ASSERT_EQ(p->depthKey, (lo + hi) >> 1);
      }
      // A stable sort by descending key defines the expected result, so the pointers are compared
      // one by one and not merely their keys.
      std::stable_sort(list.begin(), list.end(),
                       [](const Polygon* a, const Polygon* b) { return a->depthKey > b->depthKey; });
      ASSERT_EQ(visibleCount, n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(visiblePolygons[i], list[i]) << "entry " << i;
    }
  }
}

// ------------------------------------------------------------ rasterizers

namespace {

struct Texel {
  int u, v;
};

// Corners (sx, sy; u, v).
struct Outline {
  // Each corner is written as two or four numbers; without texture coordinates u and v stay 0. The
  // position is read unchecked, so a corner needs at least two numbers.
  std::vector<ClipVertex> corners;
  Outline(std::initializer_list<std::initializer_list<int>> list) {
    for (const auto& c : list) {
      ClipVertex v = {};
      auto it = c.begin();
      v.sx = *it++;
      v.sy = *it++;
      if (it != c.end()) v.u = *it++;
      if (it != c.end()) v.v = *it++;
      corners.push_back(v);
    }
  }
  // The texture is borrowed, not copied: the caller's buffer must stay alive as long as the
  // polygon is drawn.
  Polygon ToPolygon(const uint8_t* texture, uint8_t color = 0) const {
    Polygon p = {};
    p.clipCount = static_cast<int>(corners.size());
    std::copy(corners.begin(), corners.end(), p.clip);
    p.texture = texture;
    p.color = color;
    return p;
  }
};

// Textures whose texel values tell a coordinate: u (for u < 256), v, or a
// pseudo-random pattern with no zero texel.
std::vector<uint8_t> TextureOf(int which) {
  std::vector<uint8_t> t(64000);
  for (int v = 0; v < 200; ++v)
    for (int u = 0; u < 320; ++u) {
      uint8_t value;
      if (which == 0) {
        value = static_cast<uint8_t>(u);
      } else if (which == 1) {
        value = static_cast<uint8_t>(v);
      } else {
        // The remainder lies in 0..254, so adding 1 gives 1..255. Tests that clear the frame to 0
        // rely on this: a nonzero pixel is one that was drawn.
        value = static_cast<uint8_t>(1 + (u * 31 + v * 17 + (u * v) % 7) % 255);
      }
      t[v * 320 + u] = value;
    }
  return t;
}

struct Pixel {
  int x, y;
  bool operator<(const Pixel& o) const { return y != o.y ? y < o.y : x < o.x; }
  bool operator==(const Pixel& o) const { return x == o.x && y == o.y; }
};

constexpr uint8_t UNTOUCHED = 0xEE;

std::vector<Pixel> Touched() {
  std::vector<Pixel> out;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (backBuffer[y * 320 + x] != UNTOUCHED) out.push_back({x, y});
  return out;
}

// Apply sets the global clip window, and it stays set until something changes it again, so later
// fills in the same test use it too.
struct Window {
  int minX, maxX, minY, maxY;
  void Apply() const {
    clipMinX = minX;
    clipMaxX = maxX;
    clipMinY = minY;
    clipMaxY = maxY;
  }
};

void ClearTo(uint8_t value) { std::memset(backBuffer, value, sizeof backBuffer); }

// Fills with the u texture and the v texture; returns the touched pixels and
// the texel each took.
std::vector<std::pair<Pixel, Texel>> FillTexels(const Outline& outline) {
  // One byte cannot hold both coordinates, so the polygon is drawn twice, once with each texture.
  // Outlines passed here should keep u below 238, which is the UNTOUCHED value; columns from 256
  // up would wrap in the u texture. Rows end at 199 and need no such care.
  const std::vector<uint8_t> tu = TextureOf(0), tv = TextureOf(1);
  ClearTo(UNTOUCHED);
  Polygon p = outline.ToPolygon(tu.data());
  FillPolygonTextured(&p);
  std::vector<uint8_t> us(backBuffer, backBuffer + 64000);
  std::vector<Pixel> pixels = Touched();
  ClearTo(UNTOUCHED);
  p.texture = tv.data();
  FillPolygonTextured(&p);
  std::vector<std::pair<Pixel, Texel>> out;
  for (Pixel px : pixels) out.push_back({px, {us[px.y * 320 + px.x], backBuffer[px.y * 320 + px.x]}});
  return out;
}

std::vector<Pixel> FlatPixels(const Outline& outline) {
  ClearTo(UNTOUCHED);
  // The flat fill works from the colour, so the texture may be null.
  Polygon p = outline.ToPolygon(nullptr, 42);
  FillPolygonFlat(&p);
  std::vector<Pixel> pixels = Touched();
  for (Pixel px : pixels) EXPECT_EQ(backBuffer[px.y * 320 + px.x], 42);
  return pixels;
}

}  // namespace

TEST_F(Render, FillRulePictures) {
  // Both fills cover the same pixels: rows from the top corner's row to the
  // row above the bottom one, columns from the left crossing up to the
  // right one, nothing outside the window (columns clipMinX..clipMaxX - 1,
  // rows clipMinY..clipMaxY).
  struct Case {
    const char* what;
    Outline outline;
    Window window;
    RasterKey at;
    std::initializer_list<std::string_view> picture;
  };
  const Window frame = {0, 320, 0, 199};
  const Case cases[] = {
      {"top-left rule",
       {{10, 10}, {10, 20}, {20, 20}},
       frame,
       {.left = 9, .top = 9},
       {"............",  // row 9
        "............",  // row 10: the top corner's row has no width
        ".X..........", ".XX.........", ".XXX........", ".XXXX.......", ".XXXXX......", ".XXXXXX.....",
        ".XXXXXXX....", ".XXXXXXXX...",
        ".XXXXXXXXX..",    // row 19: up to column 18, the crossing at 19 excluded
        "............"}},  // row 20: the bottom corner's row
      {"right edge of the frame",
       {{300, 10}, {300, 20}, {400, 20}},
       frame,
       {.left = 298, .top = 10},   // the picture's last column is column 319
       {"......................",  // row 10
        "..XXXXXXXXXX..........",  // row 11: the crossing at 310
        "..XXXXXXXXXXXXXXXXXXXX",  // rows 12..19 stop at column 319
        "..XXXXXXXXXXXXXXXXXXXX", "..XXXXXXXXXXXXXXXXXXXX", "..XXXXXXXXXXXXXXXXXXXX",
        "..XXXXXXXXXXXXXXXXXXXX", "..XXXXXXXXXXXXXXXXXXXX", "..XXXXXXXXXXXXXXXXXXXX",
        "..XXXXXXXXXXXXXXXXXXXX", "......................"}},
      {"one row inside the frame",
       {{-5, 0, 0, 0}, {-5, 4, 0, 40}, {3, 4, 80, 40}},
       frame,
       {.left = 0, .top = 0},
       {"....",  // rows 0..2 cross at negative columns
        "....", "....",
        "X...",  // row 3: the crossing at 1
        "...."}},
      {"the four window edges",
       {{0, 0}, {0, 12}, {14, 12}, {14, 0}},
       {4, 10, 3, 7},
       {.left = 0, .top = 0},
       {"..............", "..............", "..............",
        "....XXXXXX....",  // row 3 = clipMinY
        "....XXXXXX....", "....XXXXXX....", "....XXXXXX....",
        "....XXXXXX....",  // row 7 = clipMaxY; columns 4 = clipMinX to 9 = clipMaxX - 1
        "..............", "..............", "..............", ".............."}},
  };
  // The textured fill draws 7 and the flat fill 42. Checking each picture with its own ink shows
  // that the pixels come from the fill just run.
  const std::vector<uint8_t> plain(64000, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.window.Apply();
    // Both fills are held to the same picture, so a change of the fill rule in one of them shows
    // up as a difference here.
    RasterKey key = c.at;
    key.background = UNTOUCHED;
    ClearTo(UNTOUCHED);
    Polygon p = c.outline.ToPolygon(plain.data(), 42);
    FillPolygonTextured(&p);
    key.ink = 7;
    ExpectRaster(c.picture, key);
    ClearTo(UNTOUCHED);
    FillPolygonFlat(&p);
    key.ink = 42;
    ExpectRaster(c.picture, key);
  }
}

TEST_F(Render, TexturedFillsOfTwoTriangles) {
  auto texels = FillTexels({{10, 10, 0, 0}, {10, 20, 0, 100}, {20, 20, 160, 100}});
  for (auto& [px, t] : texels) {
    if (px.y == 12 && px.x == 10) {
      EXPECT_EQ(t.u, 0);
      EXPECT_EQ(t.v, 20);
    }
    if (px.y == 12 && px.x == 11) {
      // At row 12 the right edge has gone 2 of 10 rows, to column 12 and u = 32. Across the span
      // of 2 columns u grows by 16 a column, while v is 20 at both ends.
      EXPECT_EQ(t.u, 16);
      EXPECT_EQ(t.v, 20);
    }
  }

  texels = FillTexels({{-5, 0, 0, 0}, {-5, 4, 0, 40}, {3, 4, 80, 40}});
  ASSERT_EQ(texels.size(), 1u);
  EXPECT_EQ(texels[0].first, (Pixel{0, 3}));
  // At row 3 the span runs from column -5 with u = 0 to column 1 with u = 60, so 10 a column. The
  // first visible column is 5 steps in, hence 50: the cut at the window edge must move the texture
  // position along as well.
  EXPECT_EQ(texels[0].second.u, 50);
  EXPECT_EQ(texels[0].second.v, 30);
}

TEST_F(Render, TexturedEdgeCases) {
  struct Case {
    const char* what;
    Outline outline;
  };
  // These outlines lie on the very limits of the fill rule. Column 320 is the first one outside,
  // the polygon above has its lowest corner on row 0, which as the bottom row is not drawn, and
  // the one in a single row has no height.
  const Case empty[] = {
      {"one row", {{10, 50, 0, 0}, {100, 50, 10, 10}, {200, 50, 20, 20}}},
      {"wholly left", {{-100, 10, 0, 0}, {-100, 60, 0, 100}, {-1, 60, 160, 100}}},
      {"wholly right", {{320, 10, 0, 0}, {320, 60, 0, 100}, {500, 60, 160, 100}}},
      {"wholly above", {{10, -90, 0, 0}, {10, -1, 0, 100}, {200, 0, 160, 100}}},
      {"wholly below", {{10, 200, 0, 0}, {10, 300, 0, 100}, {200, 300, 160, 100}}},
  };
  for (const Case& c : empty) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(FillTexels(c.outline).empty());
    EXPECT_TRUE(FlatPixels(c.outline).empty());
  }

  // A later polygon overwrites an earlier one.
  const std::vector<uint8_t> tex = TextureOf(2);
  std::vector<uint8_t> plain(64000, 9);
  ClearTo(0);
  Polygon first = Outline({{0, 0, 5, 5}, {0, 50, 5, 5}, {50, 50, 5, 5}}).ToPolygon(tex.data());
  Polygon second = Outline({{0, 0, 5, 5}, {0, 50, 5, 5}, {50, 50, 5, 5}}).ToPolygon(plain.data());
  FillPolygonTextured(&first);
  FillPolygonTextured(&second);
  EXPECT_EQ(backBuffer[30 * 320 + 10], 9);
}

TEST_F(Render, FlatTablesPinAtTheWindowEdges) {
  clipMinX = 40;
  clipMaxX = 200;
  ClearTo(UNTOUCHED);
  Polygon left = Outline({{0, 10}, {0, 30}, {39, 30}}).ToPolygon(nullptr, 1);
  FillPolygonFlat(&left);
  for (int y = 10; y < 30; ++y) {
    // When a polygon lies wholly beside the window, the edge tables hold the window's own limit
    // instead of the true crossing. Left of it, leftX is 40 and rightX no more than that, so the
    // span is empty; right of it, the same holds at 200.
    EXPECT_EQ(leftX[y], 40) << y;
    EXPECT_LE(rightX[y], 40) << y;
  }
  Polygon right = Outline({{200, 10}, {200, 30}, {300, 30}}).ToPolygon(nullptr, 1);
  FillPolygonFlat(&right);
  for (int y = 10; y < 30; ++y) {
    EXPECT_EQ(rightX[y], 200) << y;
    EXPECT_GE(leftX[y], 200) << y;
  }
  EXPECT_TRUE(Touched().empty());
}

TEST_F(Render, RowsOutsideTheWindowStillAdvanceTheEdges) {
  const std::vector<uint8_t> tex = TextureOf(2);
  // The outline begins 33 rows above the reduced window. If rows outside it did not move the edges
  // along, row 20 would be drawn with the crossings of row -13 and every row after it would be
  // shifted.
  const Outline outline({{37, -13, 3, 7}, {-20, 150, 0, 199}, {290, 121, 319, 60}});
  Polygon p = outline.ToPolygon(tex.data());
  ClearTo(UNTOUCHED);
  FillPolygonTextured(&p);
  std::vector<uint8_t> full(backBuffer, backBuffer + 64000);
  clipMinY = 20;
  clipMaxY = 100;
  ClearTo(UNTOUCHED);
  FillPolygonTextured(&p);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t expected = y >= 20 && y <= 100 ? full[y * 320 + x] : UNTOUCHED;
      ASSERT_EQ(backBuffer[y * 320 + x], expected) << x << "," << y;
    }
}

TEST_F(Render, ResetRenderStateMakesTheNextFillStartFromCleanTables) {
  // A textured fill rewrites only the rows the previous one dirtied; rows
  // written by anyone else are trusted only after a reset.
  const std::vector<uint8_t> tex = TextureOf(2);
  const Polygon small = Outline({{20, 5, 0, 0}, {8, 20, 0, 199}, {90, 15, 319, 60}}).ToPolygon(tex.data());
  const Polygon tall = Outline({{30, 0, 0, 0}, {5, 150, 0, 199}, {200, 90, 319, 60}}).ToPolygon(tex.data());
  ResetRenderState();
  ClearTo(0);
  FillPolygonTextured(&tall);
  const std::vector<uint8_t> clean(backBuffer, backBuffer + 64000);
  // The small polygon comes last so that the rows noted as dirty are its few rows, while the loop
  // below spoils the tables of the whole frame. Without the reset, the tall polygon would meet
  // spoiled rows that the fill takes to be clean.
  FillPolygonTextured(&small);
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    // The spoiled span covers nearly the full width. Edges replace a table entry only when they
    // reach farther out, so these values would survive and widen the row.
    leftX[y] = 0;
    rightX[y] = 319;
  }
  visibleCount = 7;
  ResetRenderState();
  EXPECT_EQ(visibleCount, 0);
  ClearTo(0);
  FillPolygonTextured(&tall);
  EXPECT_EQ(std::vector<uint8_t>(backBuffer, backBuffer + 64000), clean);
}

namespace {

// The textured fill written out plainly, row by row and pixel by pixel,
// with its own edge tables and 32-bit wrapping as the walks define it. A
// texel address outside the texture leaves its pixel unwritten.
struct ReferenceFill {
  // Per row, the left and right crossing with the texture position at each. Fill sets up the
  // window rows before each polygon; rows outside the window are neither written nor read.
  int32_t lx[200], lu[200], lv[200], rx[200], ru[200], rv[200];
  int outsideReads = 0;
  int uMin = 0, uMax = 0, vMin = 0, vMax = 0;  // texels drawn
  bool drew = false;

  // Keeps the low 32 bits as a signed number. Doing the sums in 64 bits and wrapping here gives
  // the wrapped result without signed overflow, which C++ leaves undefined.
  static int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  }

  void Scan(int xa, int ya, int xb, int yb, int ua, int va, int ub, int vb) {
    // Each edge is walked from top to bottom whichever way its corners are listed, so two polygons
    // sharing an edge get the same crossings from it.
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
      std::swap(ua, ub);
      std::swap(va, vb);
    }
    const int h = yb - ya;
    // A level edge adds no crossing, since the sides that meet its ends bound the row, and leaving
    // here also avoids dividing by zero.
    if (h == 0) return;
    // The difference wraps before the division. For corners 64000 columns apart, 64000 x 65536 =
    // 4194304000 turns into -100663296, and the reference must go wrong in exactly the same way as
    // the fill it checks.
    const int32_t sx = Wrap(int64_t{xb - xa} * 65536) / h;
    const int32_t su = Wrap(int64_t{ub - ua} * 65536) / h;
    const int32_t sv = Wrap(int64_t{vb - va} * 65536) / h;
    int32_t X = Wrap(int64_t{xa} * 65536), U = Wrap(int64_t{ua} * 65536), V = Wrap(int64_t{va} * 65536);
    // The row yb is left out, so the next edge starting there supplies it. Rows outside the window
    // skip the tables but still take the step at the end of the loop.
    for (int y = ya; y < yb; ++y) {
      if (clipMinY <= y && y <= clipMaxY) {
        const int x = X >> 16;
        // The strict comparisons keep the first edge to reach a column. Where two edges meet at
        // the same crossing, the texture position therefore comes from the one scanned earlier,
        // and the order of the Scan calls matters.
        if (x < lx[y]) {
          lx[y] = x;
          lu[y] = U >> 16;
          lv[y] = V >> 16;
        }
        if (x > rx[y]) {
          rx[y] = x;
          ru[y] = U >> 16;
          rv[y] = V >> 16;
        }
      }
      X = Wrap(int64_t{X} + sx);
      U = Wrap(int64_t{U} + su);
      V = Wrap(int64_t{V} + sv);
    }
  }

  void Fill(const Polygon& p, uint8_t* frame) {
    outsideReads = 0;
    drew = false;
    for (int y = clipMinY; y <= clipMaxY; ++y) {
      // The start values are crossed over: a row no edge reaches keeps left greater than right and
      // is skipped. They also act as limits, because a left crossing beyond clipMaxX or a right
      // one before clipMinX is not stored.
      lx[y] = clipMaxX;
      rx[y] = clipMinX;
    }
    const ClipVertex* c = p.clip;
    const int last = p.clipCount - 1;
    for (int j = 0; j < last; ++j)
      Scan(c[j].sx, c[j].sy, c[j + 1].sx, c[j + 1].sy, c[j].u, c[j].v, c[j + 1].u, c[j + 1].v);
    // The closing edge is scanned last and from corner 0, as the others are from their lower
    // index.
    Scan(c[0].sx, c[0].sy, c[last].sx, c[last].sy, c[0].u, c[0].v, c[last].u, c[last].v);
    int top = c[0].sy, bottom = c[0].sy;
    for (int j = 1; j <= last; ++j) {
      top = std::min(top, c[j].sy);
      bottom = std::max(bottom, c[j].sy);
    }
    // Both limits are clamped into the window, so a polygon wholly above or below it still visits
    // one window row, which no edge has reached and which is therefore skipped or has no width.
    top = std::max(std::min(top, static_cast<int>(clipMaxY)), static_cast<int>(clipMinY));
    bottom = std::min(std::max(bottom, static_cast<int>(clipMinY)), static_cast<int>(clipMaxY));
    for (int y = top; y <= bottom; ++y) {
      if (lx[y] > rx[y]) continue;
      // The width is taken before the sides are cut to the window, so the texture step belongs to
      // the true span. Cutting first would squeeze the texture at the window's edges.
      const int w = rx[y] - lx[y];
      int32_t du = 0, dv = 0;
      if (w != 0) {
        du = Wrap(int64_t{ru[y] - lu[y]} * 65536) / w;
        dv = Wrap(int64_t{rv[y] - lv[y]} * 65536) / w;
      }
      int32_t u = Wrap(int64_t{lu[y]} * 65536), v = Wrap(int64_t{lv[y]} * 65536);
      // The cut sides are stored back into the tables, because CompareWithReference compares them
      // with leftX and rightX after the fill.
      if (lx[y] < clipMinX) {
        const int d = clipMinX - lx[y];
        lx[y] = clipMinX;
        u = Wrap(int64_t{u} + int64_t{du} * d);
        v = Wrap(int64_t{v} + int64_t{dv} * d);
      }
      if (rx[y] > clipMaxX) rx[y] = clipMaxX;
      if (w == 0) continue;
      for (int x = lx[y]; x < rx[y]; ++x) {
        const int tu = u >> 16, tv = v >> 16;
        const int64_t address = int64_t{tv} * 320 + tu;
        // A column past 319 counts as outside even when its address still falls within the
        // texture: row 2, column 330 is address 970, which is really row 3, column 10. Such a
        // pixel is counted and drawn nevertheless; only an address beyond the 64000 bytes is left
        // unwritten.
        if (address < 0 || address >= 64000 || tu < 0 || tu >= 320) ++outsideReads;
        if (address >= 0 && address < 64000) frame[y * 320 + x] = p.texture[address];
        // The first texel of a polygon starts the ranges afresh, so they are valid only when drew
        // is true.
        uMin = drew ? std::min(uMin, tu) : tu;
        uMax = drew ? std::max(uMax, tu) : tu;
        vMin = drew ? std::min(vMin, tv) : tv;
        vMax = drew ? std::max(vMax, tv) : tv;
        drew = true;
        u = Wrap(int64_t{u} + du);
        v = Wrap(int64_t{v} + dv);
      }
    }
  }
};

std::string Describe(const Polygon& p) {
  std::string s = "window " + std::to_string(clipMinX) + ".." + std::to_string(clipMaxX) + " x " +
                  std::to_string(clipMinY) + ".." + std::to_string(clipMaxY) + ", corners";
  for (int k = 0; k < p.clipCount; ++k)
    s += " (" + std::to_string(p.clip[k].sx) + "," + std::to_string(p.clip[k].sy) + ";" +
         std::to_string(p.clip[k].u) + "," + std::to_string(p.clip[k].v) + ")";
  return s;
}

// Small polygons of 3 or 4 corners scattered over and around the frame,
// with texture coordinates inside the texture.
Polygon RandomPolygon(std::mt19937& rng, const uint8_t* texture) {
  // The reach sets the size, from specks of a few pixels to polygons wider than half the frame.
  // Corners run from -190 to 510 across, so many polygons are cut by the frame or miss it. The
  // corner order is random too, so the outlines may cross themselves.
  static const int reaches[4] = {3, 12, 40, 150};
  std::uniform_int_distribution<int> centreX(-40, 360), centreY(-40, 240), reach(0, 3), count(3, 4),
      u(0, 319), v(0, 199);
  const int cx = centreX(rng), cy = centreY(rng), r = reaches[reach(rng)];
  std::uniform_int_distribution<int> d(-r, r);
  Polygon p = {};
  p.clipCount = count(rng);
  for (int k = 0; k < p.clipCount; ++k) {
    p.clip[k].sx = cx + d(rng);
    p.clip[k].sy = cy + d(rng);
    p.clip[k].u = u(rng);
    p.clip[k].v = v(rng);
  }
  p.texture = texture;
  return p;
}

// One textured fill against the reference: the frame drawn over whatever
// the previous fills left, and the X tables of the window rows.
void CompareWithReference(const Polygon& p, ReferenceFill& ref, std::vector<uint8_t>& expected) {
  // Callers must keep both frames equal before the call, since each fill draws over what is
  // already there. A mismatch ends only this helper, so callers check HasFatalFailure before going
  // on.
  SCOPED_TRACE(Describe(p));
  ref.Fill(p, expected.data());
  FillPolygonTextured(&p);
  // The whole frame is compared at once, and the slow loop runs just to name the first wrong
  // pixel.
  if (std::memcmp(backBuffer, expected.data(), 64000) != 0) {
    for (int i = 0; i < 64000; ++i)
      ASSERT_EQ(backBuffer[i], expected[i]) << "pixel " << i % 320 << "," << i / 320;
  }
  for (int y = clipMinY; y <= clipMaxY; ++y) {
    if (leftX[y] != ref.lx[y] || rightX[y] != ref.rx[y]) {
      FAIL() << "row " << y << ": leftX " << leftX[y] << " rightX " << rightX[y] << ", expected " << ref.lx[y]
             << " " << ref.rx[y];
    }
  }
}

// Apart from the full frame and an inner window there are three extremes: a single row, a window
// with no columns at all, and a single pixel, column 5 of row 7.
const Window WINDOWS[] = {
    {0, 320, 0, 199}, {37, 251, 23, 150}, {0, 320, 199, 199}, {100, 100, 0, 199}, {5, 6, 7, 7}};

}  // namespace

TEST_F(Render, TexturedFillMatchesAPlainReference) {
  const std::vector<uint8_t> tex = TextureOf(2);
  std::vector<uint8_t> expected(64000, 0);
  std::mt19937 rng(2024);
  ReferenceFill ref;
  ClearTo(0);
  // Runs of fills in one window, and fills that switch windows each time,
  // each drawn over what the fills before it left.
  for (int run = 0; run < 12; ++run) {
    for (int i = 0; i < 600; ++i) {
      // The first five runs keep to one window each; the other seven pick a window for each fill.
      // Switching tests that rows dirtied in one window are put right before another is used.
      const int w = run < 5 ? run : static_cast<int>(rng() % std::size(WINDOWS));
      WINDOWS[w].Apply();
      const Polygon p = RandomPolygon(rng, tex.data());
      CompareWithReference(p, ref, expected);
      if (HasFatalFailure()) return;
      // Corner texture coordinates inside the texture keep every texel
      // drawn inside the corners' range.
      ASSERT_EQ(ref.outsideReads, 0) << Describe(p);
      if (ref.drew) {
        // The ranges start inverted, so the first corner sets both ends. Texture steps are
        // truncated toward zero, which is why interpolation should not overshoot the corners.
        int uLo = 319, uHi = 0, vLo = 199, vHi = 0;
        for (int k = 0; k < p.clipCount; ++k) {
          uLo = std::min(uLo, p.clip[k].u);
          uHi = std::max(uHi, p.clip[k].u);
          vLo = std::min(vLo, p.clip[k].v);
          vHi = std::max(vHi, p.clip[k].v);
        }
        ASSERT_TRUE(ref.uMin >= uLo && ref.uMax <= uHi && ref.vMin >= vLo && ref.vMax <= vHi) << Describe(p);
      }
    }
  }
}

TEST_F(Render, FlatFillCoversWhatTheTexturedFillCovers) {
  const std::vector<uint8_t> tex = TextureOf(2);  // no zero texel
  std::mt19937 rng(77);
  for (const Window& w : WINDOWS) {
    w.Apply();
    for (int i = 0; i < 500; ++i) {
      const Polygon p = RandomPolygon(rng, tex.data());
      SCOPED_TRACE(Describe(p));
      // Clearing to 0 makes coverage readable from any nonzero pixel, as both the texture and the
      // flat colour 1 contain no zero.
      ClearTo(0);
      FillPolygonTextured(&p);
      std::vector<uint8_t> textured(backBuffer, backBuffer + 64000);
      ClearTo(0);
      Polygon flat = p;
      flat.color = 1;
      FillPolygonFlat(&flat);
      for (int k = 0; k < 64000; ++k) {
        if ((backBuffer[k] != 0) != (textured[k] != 0)) FAIL() << "pixel " << k % 320 << "," << k / 320;
      }
    }
  }
}

TEST_F(Render, AbsurdGeometryStaysInsideTheWindowAndTheTexture) {
  const std::vector<uint8_t> tex = TextureOf(2);
  std::vector<uint8_t> expected(64000, 0);
  std::mt19937 rng(5);
  // Corners this far apart make the 16.16 steps wrap, and texture positions up to 3000 either way
  // leave the texture. Unlike the test with ordinary polygons, this one therefore does not require
  // outsideReads to be 0.
  std::uniform_int_distribution<int> far(-32000, 32000), near(-400, 700), uv(-3000, 3000), count(3, 4);
  ReferenceFill ref;
  const Window windows[] = {{0, 320, 0, 199}, {40, 280, 30, 170}};
  for (const Window& w : windows) {
    w.Apply();
    for (int i = 0; i < 150; ++i) {
      Polygon p = {};
      p.clipCount = count(rng);
      for (int k = 0; k < p.clipCount; ++k) {
        const bool wide = (rng() % 3) == 0;
        p.clip[k].sx = wide ? far(rng) : near(rng);
        p.clip[k].sy = wide ? far(rng) : near(rng);
        p.clip[k].u = uv(rng);
        p.clip[k].v = uv(rng);
      }
      p.texture = tex.data();
      ClearTo(UNTOUCHED);
      // The reference starts from the same cleared frame, so pixels it leaves unwritten, for
      // texels beyond the texture, must stay UNTOUCHED in the real fill as well.
      std::memcpy(expected.data(), backBuffer, 64000);
      CompareWithReference(p, ref, expected);
      if (HasFatalFailure()) return;
      ClearTo(UNTOUCHED);
      Polygon flat = p;
      flat.color = 1;
      FillPolygonFlat(&flat);
      for (int k = 0; k < 64000; ++k) {
        const int x = k % 320, y = k / 320;
        // The flat fill is checked here only for staying inside: columns from maxX on and rows
        // after maxY must keep the cleared value.
        if ((x < w.minX || x >= w.maxX || y < w.minY || y > w.maxY) && backBuffer[k] != UNTOUCHED)
          FAIL() << "flat fill outside the window at " << x << "," << y << "; " << Describe(p);
      }
    }
  }
}

TEST_F(Render, TrianglesSharingAnEdgeCoverEachPixelOnce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
  std::uniform_int_distribution<int> centreX(-20, 340), centreY(-20, 220), radius(2, 120);
  const std::vector<uint8_t> ones(64000, 1);
  int convex = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    // A convex quad A B C D split along A-C.
    const int cx = centreX(rng), cy = centreY(rng), r = radius(rng);
    double a[4];
    for (double& x : a) x = angle(rng);
    // Sorted angles put the corners in order around the circle, so joining them gives a quad that
    // does not cross itself before rounding.
    std::sort(a, a + 4);
    int x[4], y[4];
    for (int k = 0; k < 4; ++k) {
      x[k] = cx + static_cast<int>(std::lround(r * std::cos(a[k])));
      y[k] = cy + static_cast<int>(std::lround(r * std::sin(a[k])));
    }
    // Rounding to pixels can bend the quad; only strictly convex ones count.
    int turns = 0;
    for (int k = 0; k < 4; ++k) {
      const int a1 = (k + 1) % 4, a2 = (k + 2) % 4;
      // Each corner adds 1 or -1 for the side it turns to and 0 for a straight run, so only a sum
      // of 4 or -4 means that all four turn the same way.
      const long cross = long{x[a1] - x[k]} * (y[a2] - y[a1]) - long{y[a1] - y[k]} * (x[a2] - x[a1]);
      turns += cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    }
    if (turns != 4 && turns != -4) continue;
    ++convex;
    const Outline t1({{x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}});
    const Outline t2({{x[0], y[0]}, {x[2], y[2]}, {x[3], y[3]}});
    // Only the quad's box of the frame can be touched.
    const int left = std::max(0, *std::min_element(x, x + 4)),
              right = std::min(319, *std::max_element(x, x + 4));
    const int top = std::max(0, *std::min_element(y, y + 4)),
              bottom = std::min(199, *std::max_element(y, y + 4));
    std::vector<uint8_t> first;
    for (const Outline* t : {&t1, &t2}) {
      ClearTo(0);
      Polygon p = t->ToPolygon(ones.data());
      FillPolygonTextured(&p);
      // Afterwards this copy holds the triangle A B C, while the back buffer holds A C D from the
      // second pass, and the two can be compared pixel by pixel.
      if (first.empty()) first.assign(backBuffer, backBuffer + 64000);
    }
    for (int row = top; row <= bottom; ++row) {
      int firstCol = -1, lastCol = -1;
      for (int col = left; col <= right; ++col) {
        const int i = row * 320 + col;
        if (first[i] && backBuffer[i]) {
          FAIL() << "pixel " << col << "," << row << " drawn twice; quad (" << x[0] << "," << y[0] << ") ("
                 << x[1] << "," << y[1] << ") (" << x[2] << "," << y[2] << ") (" << x[3] << "," << y[3]
                 << ")";
        }
        if (first[i] || backBuffer[i]) {
          if (firstCol < 0) firstCol = col;
          lastCol = col;
        }
      }
      // A convex quad covers one unbroken run in a row, so between the first and last drawn column
      // each pixel must belong to one of the triangles. Rows without any pixel keep firstCol at -1
      // and are passed over.
      for (int col = firstCol; firstCol >= 0 && col <= lastCol; ++col) {
        const int i = row * 320 + col;
        if (!first[i] && !backBuffer[i]) {
          FAIL() << "gap at " << col << "," << row << "; quad (" << x[0] << "," << y[0] << ") (" << x[1]
                 << "," << y[1] << ") (" << x[2] << "," << y[2] << ") (" << x[3] << "," << y[3] << ")";
        }
      }
    }
  }
  // Guards against a test that skips nearly all its quads. The bound is loose because the standard
  // library's distributions may yield other numbers from the same seed elsewhere.
  EXPECT_GT(convex, 2000);
}

// ------------------------------------------------------------ whole frames

namespace {

// Adds the captured font, which the status lines need, to the state set up for the stage tests.
class Frame : public Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    CaptureFont();
  }

  // The three status lines alone, on colour 0.
  static std::vector<uint8_t> StatusFrame(const char* polygons, const char* camera, const char* focus) {
    std::vector<uint8_t> frame(64000, 0);
    // DrawText writes wherever screen points, so it is turned to the local frame and put back
    // before the return; otherwise the next frame would go to a buffer that is gone.
    uint8_t* saved = screen;
    screen = frame.data();
    DrawText(0, 0, 3, polygons);
    DrawText(0, 182, 15, camera);
    DrawText(0, 190, 15, focus);
    screen = saved;
    return frame;
  }

  // One object at the origin holding a large triangle facing a camera on
  // the -z side, and its mirror image, which faces away.
  void TwoTriangleWorld(const uint8_t* texels) {
    std::vector<Vertex> v(3);
    v[0].x = F(-600);
    v[0].y = F(400);
    v[1].x = F(-600);
    v[1].y = F(-400);
    v[2].x = F(600);
    v[2].y = F(400);
    std::vector<Polygon> p(2);
    OneObjectWorld(p, v);
    Object& o = objects[0];
    // The second polygon uses the same vertices with two of them exchanged. That reverses its
    // winding on the screen, so one of the pair is culled from any viewpoint.
    const int order[2][3] = {{0, 1, 2}, {0, 2, 1}};
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 3; ++k) o.polygons[i].v[k] = &o.vertices[order[i][k]];
      o.polygons[i].uv[0] = {0, 0};
      o.polygons[i].uv[1] = {0, 100};
      o.polygons[i].uv[2] = {160, 100};
      o.polygons[i].texture = texels;
    }
  }
};

}  // namespace

TEST_F(Frame, StatusLinesShowFlooredIntegerParts) {
  OneObjectWorld({});
  cameraX = F(-0.5);
  cameraY = F(2.75);
  cameraZ = F(100.99);
  focusX = F(-1234.25);
  focusY = 0;
  focusZ = F(7.0);
  // The target and the back buffer start with different nonzero bytes, so the comparison with the
  // status lines on colour 0 shows that a frame replaces the whole of both.
  std::vector<uint8_t> target(64000, 0xAB);
  screen = target.data();
  std::memset(backBuffer, 0x55, sizeof backBuffer);
  testing::internal::CaptureStdout();
  RenderFrame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(screen, target.data());
  EXPECT_EQ(visibleCount, 0);
  // The numbers are floored, not truncated: -0.5 shows as -1 and -1234.25 as -1235, while 2.75
  // shows as 2.
  const auto expected = StatusFrame("polygons=0", "camera pos = -1,2,100", "focus pos = -1235,0,7");
  EXPECT_EQ(std::vector<uint8_t>(backBuffer, backBuffer + 64000), expected);
  EXPECT_EQ(target, expected);
}

TEST_F(Frame, CountsOnlyFrontFacingPolygonsAndDrawsTextOverThem) {
  const std::vector<uint8_t> texels(64000, 77);
  TwoTriangleWorld(texels.data());
  cameraX = cameraY = 0;
  cameraZ = F(-500);
  focusX = focusY = focusZ = 0;
  RenderFrame();
  EXPECT_EQ(screen, displayMemory);
  // The list is emptied again by the end of the frame, so visibleCount cannot tell how many
  // polygons were drawn; the status line, checked next, does.
  EXPECT_EQ(visibleCount, 0);
  // The text rows: glyph ink in colour 3, the triangle between the strokes.
  const auto text = StatusFrame("polygons=1", "", "");
  // The triangle fills these rows to the right edge: at distance 500 its far corner lands near
  // column 160 + 600 x 256 / 500 = 467. Each pixel is therefore either ink or texel 77, and a text
  // background would show as a third value.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(displayMemory[y * 320 + x], text[y * 320 + x] ? 3 : 77) << x << "," << y;
  // Screen corners: top-left inside the triangle, bottom-right outside.
  EXPECT_EQ(displayMemory[100 * 320 + 10], 77);
  EXPECT_EQ(displayMemory[170 * 320 + 310], 0);
  EXPECT_EQ(std::memcmp(displayMemory, backBuffer, 64000), 0);

  // Looking the other way, the triangles lie behind the camera.
  focusZ = F(-1000);
  RenderFrame();
  const auto expected = StatusFrame("polygons=0", "camera pos = 0,0,-500", "focus pos = 0,0,-1000");
  EXPECT_EQ(std::vector<uint8_t>(displayMemory, displayMemory + 64000), expected);
}

TEST_F(Frame, FlatShadingFillsEachPolygonsTexturedPixelsWithItsColour) {
  // A tangle of triangles in many colours, some crossing the near plane and
  // the screen's edges, in front of a camera at z = -500.
  std::mt19937 rng(2024);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<Vertex> v(90);
  for (Vertex& c : v) {
    c.x = F(uniform(-700, 700));
    c.y = F(uniform(-500, 500));
    c.z = F(uniform(-400, 600));
  }
  std::vector<Polygon> p(30);
  OneObjectWorld(p, v);
  Object& o = objects[0];
  for (int i = 0; i < o.polygonCount; ++i) {
    // Each polygon has three vertices of its own, 90 for 30 polygons, so none share an edge and
    // they can pass through one another.
    for (int k = 0; k < 3; ++k) o.polygons[i].v[k] = &o.vertices[3 * i + k];
    // Colour 0 is avoided because it is the background, and a polygon drawn in it could not be
    // told from an empty frame.
    o.polygons[i].color = static_cast<uint8_t>(1 + rng() % 255);
    o.polygons[i].uv[0] = {0, 0};
    o.polygons[i].uv[1] = {0, 100};
    o.polygons[i].uv[2] = {160, 100};
  }
  // The shading mode is global, so it goes back to TEXTURED after each frame and does not carry
  // over into other renders.
  auto render = [&](RenderShading shading) {
    renderShading = shading;
    RenderFrame();
    renderShading = RenderShading::TEXTURED;
    return std::vector<uint8_t>(displayMemory, displayMemory + 64000);
  };

  const std::vector<uint8_t> texels = TextureOf(2);
  // A patterned texture is set for the flat frame so that any texel that slipped in would differ
  // from the polygon's single colour.
  for (int i = 0; i < o.polygonCount; ++i) o.polygons[i].texture = texels.data();
  const auto flat = render(RenderShading::FLAT);

  // The same frame textured, each polygon with a texture of its own colour.
  std::vector<std::vector<uint8_t>> solid;
  solid.reserve(static_cast<size_t>(o.polygonCount));
  for (int i = 0; i < o.polygonCount; ++i) {
    // The polygons keep pointers into these textures, which must therefore live until the
    // reference frame has been rendered.
    solid.emplace_back(64000, o.polygons[i].color);
    o.polygons[i].texture = solid.back().data();
  }
  const auto reference = render(RenderShading::TEXTURED);
  for (int k = 0; k < 64000; ++k) ASSERT_EQ(flat[k], reference[k]) << "pixel " << k % 320 << "," << k / 320;
  size_t drawn = std::count_if(flat.begin(), flat.end(), [](uint8_t c) { return c != 0; });
  EXPECT_GT(drawn, 10000u) << "too little of the tangle in view to show anything";
}

TEST_F(Frame, TexelsCarriedByTheObjectFileAreTheOnesDrawn) {
  // One large front-facing triangle whose file points its corners into the
  // bottom-right block of the texture; that block holds colour 5, the rest
  // (the default mapping's corner among it) colour 9.
  ObjectFile file;
  file.vertices = {FileWordsFromWorld(F(-600), F(400), 0), FileWordsFromWorld(F(-600), F(-400), 0),
                   FileWordsFromWorld(F(600), F(400), 0)};
  file.triangles = {{{0, 1, 2}, 1}};
  file.texels = {{{{200, 100}, {200, 199}, {319, 100}}}};
  const std::vector<uint8_t> bytes = EncodeObjectFile(file);
  OneObjectWorld({});
  Object& o = objects[0];
  // The object already owns the arrays it got from OneObjectWorld, so they are released before the
  // parser fills it with new ones.
  FreeObject(&o);
  ASSERT_EQ(ParseObject("quad.zaf", bytes.data(), bytes.size(), &o), 1) << loadError;
  ASSERT_TRUE(o.ownTexels);
  // The tables were reserved for an object without polygons, and the parsed file brings one, so
  // they must be reserved again before a frame is rendered.
  ASSERT_TRUE(ReserveFrameTables());
  // The default mapping must pass over an object that carries its own texels; the next two checks
  // would otherwise find corner 1 back at (0, 100).
  SetDefaultTextureMapping();
  EXPECT_EQ(o.polygons[0].uv[1].u, 200);
  EXPECT_EQ(o.polygons[0].uv[1].v, 199);

  std::vector<uint8_t> texels(64000, 9);
  // Rows 100..199 get 120 bytes each from column 200, that is columns 200..319, which just
  // encloses the three corners given in the file.
  for (int v = 100; v < 200; ++v) std::memset(&texels[static_cast<size_t>(v) * 320 + 200], 5, 120);
  o.polygons[0].texture = texels.data();
  RenderFrame();
  const std::vector<uint8_t> drawn(displayMemory, displayMemory + 64000);

  // The same triangle with the default mapping over a texture of colour 5.
  std::vector<uint8_t> plain(64000, 5);
  // The mapping is written by hand because the object still counts as having its own texels. The
  // texture has one colour, so the two frames can differ only if the first one took a texel from
  // outside the block.
  o.polygons[0].uv[0] = {0, 0};
  o.polygons[0].uv[1] = {0, 100};
  o.polygons[0].uv[2] = {160, 100};
  o.polygons[0].texture = plain.data();
  RenderFrame();
  EXPECT_EQ(drawn, std::vector<uint8_t>(displayMemory, displayMemory + 64000));
  // The status text is drawn in colours 3 and 15, so it adds nothing to either count: each 5 or 9
  // found here comes from the texture.
  EXPECT_GT(std::count(drawn.begin(), drawn.end(), 5), 20000);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 9), 0);
}
