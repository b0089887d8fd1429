#include "tools/sample_art.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "formats/dac_colour.h"
#include "tools/shade.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// ---- Palette -------------------------------------------------------------

// Palette layout: 0..15 a classic 16-colour set (0 black, 3 bright cyan and
// 15 white for the status text), 16..175 the plate ramp from dark to light,
// 176..239 the rivet ramp, 240..255 a grey ramp.
constexpr int PLATE_FIRST = 16;
constexpr int PLATE_COUNT = 160;
constexpr int RIVET_FIRST = 176;
constexpr int RIVET_COUNT = 64;
constexpr int GREY_FIRST = 240;
constexpr int GREY_COUNT = 16;

struct Key {
  double at;
  double r, g, b;  // 8-bit levels
};

constexpr Key PLATE_KEYS[] = {
    {0.00, 4, 6, 14}, {0.25, 34, 52, 84}, {0.50, 80, 112, 152}, {0.75, 150, 182, 212}, {1.00, 236, 246, 255}};
constexpr Key RIVET_KEYS[] = {
    {0.00, 56, 18, 4}, {0.45, 196, 96, 18}, {0.80, 250, 190, 80}, {1.00, 255, 240, 190}};

template <size_t N>
void FillRamp(uint8_t* palette, int first, int count, const Key (&keys)[N]) {
  for (int i = 0; i < count; ++i) {
    double x = static_cast<double>(i) / (count - 1);
    size_t k = 1;
    while (k + 1 < N && keys[k].at < x) ++k;
    const Key& a = keys[k - 1];
    const Key& b = keys[k];
    double f = std::clamp((x - a.at) / (b.at - a.at), 0.0, 1.0);
    double rgb[3] = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
    for (int c = 0; c < 3; ++c)
      palette[3 * (first + i) + c] = NarrowLevel(static_cast<uint8_t>(std::lround(rgb[c])));
  }
}

// ---- Texture -------------------------------------------------------------

// One plate covers the 160 x 100 tile; s and t run 0..1 across it. Every
// feature depends only on the distance to the nearest tile edge and to the
// tile centre, so the plate is unchanged by a half turn about its centre:
// the two triangles of a quad, each showing the same image triangle, meet
// along their diagonal without a seam.
struct Texel {
  bool rivet;
  double value;  // 0..1 along the plate or rivet ramp
};

Texel PlateAt(double s, double t) {
  double edge = std::min(std::min(s, 1.0 - s), std::min(t, 1.0 - t));
  double r = std::hypot(s - 0.5, t - 0.5);
  if (r < 0.10) return {true, 0.15 + 0.85 * std::sqrt(1.0 - (r / 0.10) * (r / 0.10))};
  if (r < 0.125) return {false, 0.06};
  if (edge < 0.04) return {false, 0.02 + 0.10 * edge / 0.04};
  if (edge < 0.085) return {false, 0.92 - 0.30 * (edge - 0.04) / 0.045};
  double centre = 1.0 - std::min(1.0, r / 0.62);
  double rings = 0.025 * std::cos(r * 2.0 * PI * 9.0);
  return {false, 0.30 + 0.34 * std::pow(centre, 1.3) + rings};
}

// ---- Meshes --------------------------------------------------------------

struct Point {
  double x, y, z;  // world axes: x right, y up, z away
};

// One cross-section of a loft: a rectangle of half sizes hx, hz centred on
// (cx, y, cz); an eight-sided loft cuts its corners.
struct Ring {
  double y, hx, hz, cx, cz;
};

struct Builder {
  ObjectFile object;  // colour bytes set by ShadeFigure once posed
};

std::array<double, 3> FileAxes(const Point& p) { return {-p.x, -p.z, p.y}; }

int AddVertex(Builder* b, const Point& p) {
  auto word = [](double v) { return static_cast<int32_t>(std::lround(v * FIXED_SCALE)); };
  b->object.vertices.push_back(FileWordsFromWorld(word(p.x), word(p.y), word(p.z)));
  return static_cast<int>(b->object.vertices.size()) - 1;
}

Point VertexPoint(const Builder& b, int i) {
  const FileVertex& w = b.object.vertices[static_cast<size_t>(i)];
  return {-w[0] / FIXED_SCALE, w[2] / FIXED_SCALE, -w[1] / FIXED_SCALE};
}

// Adds the quad a, b, c, d (corners in order round its outline) as the
// triangles (a, b, c) and (c, d, a), so that corner 0 and corner 2 of both
// lie on the shared diagonal and both right-angle corners of the image
// triangle land on the quad's other two corners. The order is reversed when
// needed so that the face turns away from inside, a point inside the part.
void AddQuad(Builder* bld, int a, int b, int c, int d, const Point& inside) {
  auto pa = FileAxes(VertexPoint(*bld, a)), pb = FileAxes(VertexPoint(*bld, b)),
       pc = FileAxes(VertexPoint(*bld, c)), pd = FileAxes(VertexPoint(*bld, d));
  auto in = FileAxes(inside);
  double e1[3], e2[3], n[3], out[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = pc[k] - pa[k];
    e2[k] = pd[k] - pb[k];
    out[k] = (pa[k] + pb[k] + pc[k] + pd[k]) / 4.0 - in[k];
  }
  // Normal of the whole quad from its diagonals, so a slightly folded quad
  // is judged as one face.
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  if (n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0) std::swap(b, d);
  bld->object.triangles.push_back({{a, b, c}, 0});
  bld->object.triangles.push_back({{c, d, a}, 0});
}

// A closed loft through the rings (bottom to top), with 4 or 8 sides; with 8
// the corners are cut by chamfer times the smaller half size.
void AddLoft(Builder* b, const std::vector<Ring>& rings, int sides, double chamfer = 0.3) {
  std::vector<std::vector<int>> index;
  Point centre{0, 0, 0};
  for (const Ring& r : rings) {
    std::vector<Point> outline;
    if (sides == 4) {
      outline = {{r.cx + r.hx, r.y, r.cz - r.hz},
                 {r.cx + r.hx, r.y, r.cz + r.hz},
                 {r.cx - r.hx, r.y, r.cz + r.hz},
                 {r.cx - r.hx, r.y, r.cz - r.hz}};
    } else {
      double c = chamfer * std::min(r.hx, r.hz);
      outline = {{r.cx + r.hx, r.y, r.cz - r.hz + c}, {r.cx + r.hx, r.y, r.cz + r.hz - c},
                 {r.cx + r.hx - c, r.y, r.cz + r.hz}, {r.cx - r.hx + c, r.y, r.cz + r.hz},
                 {r.cx - r.hx, r.y, r.cz + r.hz - c}, {r.cx - r.hx, r.y, r.cz - r.hz + c},
                 {r.cx - r.hx + c, r.y, r.cz - r.hz}, {r.cx + r.hx - c, r.y, r.cz - r.hz}};
    }
    std::vector<int> ids;
    for (const Point& p : outline) ids.push_back(AddVertex(b, p));
    index.push_back(ids);
    centre = {centre.x + r.cx / rings.size(), centre.y + r.y / rings.size(), centre.z + r.cz / rings.size()};
  }
  for (size_t k = 0; k + 1 < rings.size(); ++k) {
    const Ring& lo = rings[k];
    const Ring& hi = rings[k + 1];
    Point axis{(lo.cx + hi.cx) / 2, (lo.y + hi.y) / 2, (lo.cz + hi.cz) / 2};
    for (int i = 0; i < sides; ++i) {
      int j = (i + 1) % sides;
      AddQuad(b, index[k][i], index[k][j], index[k + 1][j], index[k + 1][i], axis);
    }
  }
  for (const std::vector<int>* cap : {&index.front(), &index.back()}) {
    const std::vector<int>& v = *cap;
    if (sides == 4) {
      AddQuad(b, v[0], v[1], v[2], v[3], centre);
    } else {
      AddQuad(b, v[0], v[1], v[4], v[5], centre);
      AddQuad(b, v[1], v[2], v[3], v[4], centre);
      AddQuad(b, v[5], v[6], v[7], v[0], centre);
    }
  }
}

// A limb segment hanging down from its joint at the origin: rings of
// (y, half width) round the y axis, eight-sided.
void AddLimb(Builder* b, std::initializer_list<std::array<double, 2>> profile) {
  std::vector<Ring> rings;
  for (const auto& p : profile) rings.push_back({p[0], p[1], p[1], 0, 0});
  AddLoft(b, rings, 8, 0.42);
}

ObjectFile Body() {
  Builder b;
  AddLoft(&b,
          {{-20, 32, 19, 0, 0},
           {0, 40, 22, 0, 0},
           {42, 36, 21, 0, 1},
           {96, 56, 28, 0, 2},
           {120, 58, 27, 0, 2},
           {134, 30, 18, 0, 2}},
          8, 0.35);
  return b.object;
}

ObjectFile Head() {
  Builder b;
  AddLoft(&b, {{-2, 12, 12, 0, 0}, {15, 12, 12, 0, 0}}, 8, 0.42);
  AddLoft(&b, {{14, 22, 24, 0, -1}, {22, 27, 29, 0, -1}, {64, 27, 29, 0, 0}, {76, 18, 21, 0, 1}}, 8, 0.35);
  // The visor marks the front of the head (towards -z).
  AddLoft(&b, {{36, 20, 4, 0, -28}, {50, 21, 4, 0, -29}}, 4);
  return b.object;
}

ObjectFile UpperArm() {
  Builder b;
  AddLimb(&b, {{-70, 11}, {-62, 14}, {-4, 17}, {10, 13}});
  return b.object;
}

ObjectFile Forearm() {
  Builder b;
  AddLimb(&b, {{-62, 9}, {-55, 11}, {-8, 13}, {6, 10}});
  return b.object;
}

ObjectFile Hand() {
  Builder b;
  AddLoft(&b, {{-34, 7, 4, 0, 0}, {-28, 10, 6, 0, 0}, {-6, 11, 7, 0, 0}, {2, 7, 6, 0, 0}}, 4);
  return b.object;
}

ObjectFile Thigh() {
  Builder b;
  AddLimb(&b, {{-92, 13}, {-82, 16}, {-4, 21}, {8, 17}});
  return b.object;
}

ObjectFile Shin() {
  Builder b;
  AddLimb(&b, {{-86, 10}, {-78, 12}, {-16, 15}, {6, 12}});
  return b.object;
}

ObjectFile Foot() {
  Builder b;
  AddLoft(&b, {{-18, 15, 27, 0, -14}, {-8, 14, 25, 0, -13}, {2, 10, 11, 0, -2}}, 4);
  return b.object;
}

// ---- Pose and framing ----------------------------------------------------

// The viewer's local transform: a point turned about y, then x, then z by
// the angle indices, then moved to the position; the child's result is in
// its parent's frame.
Point Local(const WorldObject& o, const Point& p) {
  auto angle = [](int i) { return i * 2.0 * PI / 1024.0; };
  double ay = angle(o.angles[1]), ax = angle(o.angles[0]), az = angle(o.angles[2]);
  Point q{p.x * std::cos(ay) + p.z * std::sin(ay), p.y, p.z * std::cos(ay) - p.x * std::sin(ay)};
  q = {q.x, q.y * std::cos(ax) - q.z * std::sin(ax), q.y * std::sin(ax) + q.z * std::cos(ax)};
  q = {q.x * std::cos(az) - q.y * std::sin(az), q.x * std::sin(az) + q.y * std::cos(az), q.z};
  return {q.x + o.position[0], q.y + o.position[1], q.z + o.position[2]};
}

int ParentOf(int i) {
  if (i == 0) return -1;
  if (i == 1) return 0;
  return (i - 2) % 3 == 0 ? 0 : i - 1;
}

// Vertex v of object i in world space, as the pose places it.
Point PosedVertex(const SampleFigure& f, size_t i, int32_t v) {
  const FileVertex& w = f.objects[i].vertices[static_cast<size_t>(v)];
  Point p{-w[0] / FIXED_SCALE, w[2] / FIXED_SCALE, -w[1] / FIXED_SCALE};
  for (int k = static_cast<int>(i); k >= 0; k = ParentOf(k))
    p = Local(f.world.objects[static_cast<size_t>(k)], p);
  return p;
}

std::vector<Point> PosedPoints(const SampleFigure& f) {
  std::vector<Point> out;
  for (size_t i = 0; i < f.objects.size(); ++i)
    for (size_t v = 0; v < f.objects[i].vertices.size(); ++v)
      out.push_back(PosedVertex(f, i, static_cast<int32_t>(v)));
  return out;
}

// Gives every triangle its Lambert shade as posed, so that the flat view of
// the figure is lit from above, in front and to the left: head, hands and
// feet in the rivet ramp, the rest in the plate ramp, each without its
// darkest entries, which the black background would swallow.
void ShadeFigure(SampleFigure* f) {
  const ShadeRamp plate{PLATE_FIRST + 40, PLATE_COUNT - 40}, rivet{RIVET_FIRST + 10, RIVET_COUNT - 10};
  for (size_t i = 0; i < f->objects.size(); ++i) {
    bool accent = i == 1 || i == 4 || i == 7 || i == 10 || i == 13;
    for (FileTriangle& t : f->objects[i].triangles) {
      std::array<std::array<double, 3>, 3> p;
      for (int c = 0; c < 3; ++c) p[c] = FileAxes(PosedVertex(*f, i, t.corners[static_cast<size_t>(c)]));
      t.color = ShadeIndex(accent ? rivet : plate, LambertTerm(p[0], p[1], p[2]));
    }
  }
}

// Screen position of p seen from camera towards focus, by the viewer's
// projection (x mirrored so that it grows to the right, rows downward).
bool Project(const Point& p, const std::array<double, 3>& cam, const std::array<double, 3>& focus, double* sx,
             double* sy) {
  double d[3] = {focus[0] - cam[0], focus[1] - cam[1], focus[2] - cam[2]};
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& v : d) v /= len;
  // right = d x up, down = d x right
  double r[3] = {-d[2], 0, d[0]};
  double rl = std::hypot(r[0], r[2]);
  for (double& v : r) v /= rl;
  double u[3] = {d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]};
  double w[3] = {p.x - cam[0], p.y - cam[1], p.z - cam[2]};
  double cx = -(w[0] * r[0] + w[1] * r[1] + w[2] * r[2]);
  double cy = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
  double cz = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
  if (cz < 300.0) return false;
  *sx = 160.0 + 256.0 * cx / cz;
  *sy = 100.0 + (13980957.0 / 65536.0) * cy / cz;
  return true;
}

// Closest camera along the given direction from which every posed vertex
// lands inside the screen, clear of the status lines.
void FrameFigure(SampleFigure* f, double azimuthDeg, double elevationDeg) {
  std::vector<Point> points = PosedPoints(*f);
  Point lo = points[0], hi = points[0];
  for (const Point& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  std::array<double, 3> focus{std::round((lo.x + hi.x) / 2), std::round((lo.y + hi.y) / 2),
                              std::round((lo.z + hi.z) / 2)};
  double az = azimuthDeg * PI / 180.0, el = elevationDeg * PI / 180.0;
  double dir[3] = {std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el)};
  auto fits = [&](double dist) {
    std::array<double, 3> cam{focus[0] + dir[0] * dist, focus[1] + dir[1] * dist, focus[2] + dir[2] * dist};
    for (const Point& p : points) {
      double sx, sy;
      if (!Project(p, cam, focus, &sx, &sy)) return false;
      if (sx < 8 || sx > 311 || sy < 14 || sy > 176) return false;
    }
    return true;
  };
  double near = 300.0, far = 20000.0;
  for (int i = 0; i < 60; ++i) {
    double mid = (near + far) / 2;
    (fits(mid) ? far : near) = mid;
  }
  double dist = std::ceil(far);
  f->world.focus = focus;
  f->world.camera = {std::round(focus[0] + dir[0] * dist), std::round(focus[1] + dir[1] * dist),
                     std::round(focus[2] + dir[2] * dist)};
}

}  // namespace

SampleImage MakeSampleImage() {
  SampleImage image;
  image.pixels.assign(IMAGE_BYTES, 0);
  uint8_t* pal = image.palette.data();
  FillBaseColours(pal);
  FillRamp(pal, PLATE_FIRST, PLATE_COUNT, PLATE_KEYS);
  FillRamp(pal, RIVET_FIRST, RIVET_COUNT, RIVET_KEYS);
  constexpr Key GREY_KEYS[] = {{0.0, 24, 24, 24}, {1.0, 232, 232, 232}};
  FillRamp(pal, GREY_FIRST, GREY_COUNT, GREY_KEYS);

  // Each texel averages 4 x 4 samples of the plate, which softens the
  // outlines and keeps them from breaking up when a face is drawn small.
  constexpr int SUB = 4;
  for (int y = 0; y < IMAGE_HEIGHT; ++y) {
    for (int x = 0; x < IMAGE_WIDTH; ++x) {
      double plate = 0, rivet = 0;
      int rivetSamples = 0;
      for (int j = 0; j < SUB; ++j) {
        for (int i = 0; i < SUB; ++i) {
          double s = ((x % 160) + (i + 0.5) / SUB) / 160.0;
          double t = ((y % 100) + (j + 0.5) / SUB) / 100.0;
          Texel texel = PlateAt(s, t);
          if (texel.rivet) {
            rivet += texel.value;
            ++rivetSamples;
          } else {
            plate += texel.value;
          }
        }
      }
      int index;
      if (rivetSamples * 2 >= SUB * SUB) {
        double v = rivet / rivetSamples;
        index = RIVET_FIRST + static_cast<int>(std::lround(v * (RIVET_COUNT - 1)));
      } else {
        double v = plate / (SUB * SUB - rivetSamples);
        index = PLATE_FIRST + static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * (PLATE_COUNT - 1)));
      }
      image.pixels[static_cast<size_t>(y * IMAGE_WIDTH + x)] = static_cast<uint8_t>(index);
    }
  }
  return image;
}

std::vector<uint8_t> MakeSamplePixelsForShadePalette() {
  std::vector<uint8_t> pixels = MakeSampleImage().pixels;
  const ShadeRamp plate = HueRamp(Hue::Grey), rivet = HueRamp(Hue::Orange);
  for (uint8_t& p : pixels) {
    if (p >= RIVET_FIRST && p < RIVET_FIRST + RIVET_COUNT)
      p = ShadeIndex(rivet, (p - RIVET_FIRST) / double(RIVET_COUNT - 1));
    else if (p >= PLATE_FIRST && p < PLATE_FIRST + PLATE_COUNT)
      p = ShadeIndex(plate, (p - PLATE_FIRST) / double(PLATE_COUNT - 1));
  }
  return pixels;
}

SampleFigure MakeSampleFigure() {
  SampleFigure f;
  ObjectFile upperArm = UpperArm(), forearm = Forearm(), hand = Hand();
  ObjectFile thigh = Thigh(), shin = Shin(), foot = Foot();
  f.objects = {Body(), Head(), upperArm, forearm, hand,  upperArm, forearm,
               hand,   thigh,  shin,     foot,    thigh, shin,     foot};
  auto deg = [](double d) { return AngleIndex(d); };
  // Positions are each joint in its parent's frame; angles about x swing a
  // hanging segment forward (towards -z, the figure's front), about z
  // towards +x (the figure's left). The body keeps zero angles: the viewer
  // hands the mouse's angles to object 0 from the first frame on.
  f.world.objects = {
      {"body.zaf", {0, 0, 0}, {0, 0, 0}},
      {"head.zaf", {0, 134, 2}, {deg(-6), deg(-18), deg(4)}},
      {"arm_left_upper.zaf", {66, 112, 2}, {deg(10), 0, deg(105)}},
      {"arm_left_fore.zaf", {0, -70, 0}, {deg(12), 0, deg(48)}},
      {"hand_left.zaf", {0, -62, 0}, {0, deg(30), deg(12)}},
      {"arm_right_upper.zaf", {-66, 112, 2}, {deg(16), 0, deg(-42)}},
      {"arm_right_fore.zaf", {0, -70, 0}, {deg(44), 0, deg(-8)}},
      {"hand_right.zaf", {0, -62, 0}, {deg(10), deg(-20), 0}},
      {"leg_left_thigh.zaf", {26, -16, 0}, {deg(12), 0, deg(14)}},
      {"leg_left_shin.zaf", {0, -92, 0}, {deg(-16), 0, deg(-6)}},
      {"foot_left.zaf", {0, -86, 0}, {deg(4), 0, deg(-8)}},
      {"leg_right_thigh.zaf", {-26, -16, 0}, {deg(-6), 0, deg(-12)}},
      {"leg_right_shin.zaf", {0, -92, 0}, {deg(-12), 0, deg(4)}},
      {"foot_right.zaf", {0, -86, 0}, {deg(18), 0, deg(8)}},
  };
  FrameFigure(&f, 22.0, 10.0);
  ShadeFigure(&f);
  return f;
}
