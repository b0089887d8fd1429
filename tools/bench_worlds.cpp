#include "tools/bench_worlds.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr double PI = 3.14159265358979323846;

using Point = std::array<double, 3>;  // world units: x right, y up, z away

int32_t Word(double v) { return static_cast<int32_t>(std::lround(v * FIXED_SCALE)); }

int AddVertex(ObjectFile* o, const Point& p) {
  o->vertices.push_back(FileWordsFromWorld(Word(p[0]), Word(p[1]), Word(p[2])));
  return static_cast<int>(o->vertices.size()) - 1;
}

// Adds the triangle a, b, c, its corners swapped when needed so that its
// normal in file words points away from inside (a point inside the part).
void AddTriangle(ObjectFile* o, int a, int b, int c, const Point& inside, uint8_t color) {
  const Point in = {-inside[0], -inside[2], inside[1]};  // file axes
  auto at = [&](int i) {
    const FileVertex& w = o->vertices[static_cast<size_t>(i)];
    return Point{w[0] / FIXED_SCALE, w[1] / FIXED_SCALE, w[2] / FIXED_SCALE};
  };
  Point pa = at(a), pb = at(b), pc = at(c), e1, e2, out;
  for (int k = 0; k < 3; ++k) {
    e1[k] = pb[k] - pa[k];
    e2[k] = pc[k] - pa[k];
    out[k] = (pa[k] + pb[k] + pc[k]) / 3.0 - in[k];
  }
  Point n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  if (n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0) std::swap(b, c);
  o->triangles.push_back({{a, b, c}, color});
}

// A cube of half-size h round centre: four vertices and two triangles a face.
void AddCube(ObjectFile* o, const Point& centre, double h, int* face) {
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = -1; side <= 1; side += 2) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      int id[4];
      for (int q = 0; q < 4; ++q) {
        Point p = centre;
        p[axis] += side * h;
        p[u] += corners[q][0] * h;
        p[v] += corners[q][1] * h;
        id[q] = AddVertex(o, p);
      }
      const auto color = static_cast<uint8_t>(1 + *face % 255);
      ++*face;
      AddTriangle(o, id[0], id[1], id[2], centre, color);
      AddTriangle(o, id[2], id[3], id[0], centre, color);
    }
  }
}

// A closed ellipsoid: a vertex at each pole and stacks - 1 rings of slices
// vertices, 2 * slices * (stacks - 1) triangles.
void AddEllipsoid(ObjectFile* o, const Point& centre, const Point& radii, int stacks, int slices,
                  uint8_t color) {
  auto point = [&](double theta, double phi) {
    return Point{centre[0] + radii[0] * std::sin(theta) * std::cos(phi),
                 centre[1] + radii[1] * std::cos(theta),
                 centre[2] + radii[2] * std::sin(theta) * std::sin(phi)};
  };
  const int top = AddVertex(o, point(0, 0));
  const int first = static_cast<int>(o->vertices.size());
  for (int i = 1; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) AddVertex(o, point(PI * i / stacks, 2 * PI * j / slices));
  const int bottom = AddVertex(o, point(PI, 0));
  auto ring = [&](int i, int j) { return first + (i - 1) * slices + j % slices; };
  for (int j = 0; j < slices; ++j) {
    AddTriangle(o, top, ring(1, j), ring(1, j + 1), centre, color);
    for (int i = 1; i + 1 < stacks; ++i) {
      AddTriangle(o, ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), centre, color);
      AddTriangle(o, ring(i + 1, j + 1), ring(i, j + 1), ring(i, j), centre, color);
    }
    AddTriangle(o, bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j), centre, color);
  }
}

// Deals the triangles of whole out over the objects in order, in units of
// perUnit triangles, each object taking the vertices its triangles use.
std::vector<ObjectFile> Deal(const ObjectFile& whole, size_t perUnit) {
  const size_t units = whole.triangles.size() / perUnit;
  std::vector<ObjectFile> out(BENCH_OBJECTS);
  std::vector<int> renumber(whole.vertices.size());
  std::vector<size_t> owner(whole.vertices.size(), out.size());  // object that took the vertex
  for (size_t k = 0; k < out.size(); ++k) {
    const size_t from = k * units / out.size() * perUnit, to = (k + 1) * units / out.size() * perUnit;
    for (size_t t = from; t < to; ++t) {
      FileTriangle tri = whole.triangles[t];
      for (int32_t& c : tri.corners) {
        const auto v = static_cast<size_t>(c);
        if (owner[v] != k) {
          owner[v] = k;
          renumber[v] = static_cast<int>(out[k].vertices.size());
          out[k].vertices.push_back(whole.vertices[v]);
        }
        c = renumber[v];
      }
      out[k].triangles.push_back(tri);
    }
  }
  return out;
}

World NamedWorld(const std::string& stem, const std::array<double, 3>& camera,
                 const std::array<double, 3>& focus) {
  World w;
  w.camera = camera;
  w.focus = focus;
  for (int k = 0; k < BENCH_OBJECTS; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%02d.zaf", stem.c_str(), k);
    w.objects.push_back({name, {0, 0, 0}, {0, 0, 0}});
  }
  return w;
}

}  // namespace

bool MakeLattice(int nx, int ny, int nz, BenchWorld* out, std::string* error) {
  if (nx < 1 || ny < 1 || nz < 1) {
    *error = "every cube count must be at least 1";
    return false;
  }
  const Point half = {(nx - 1) * LATTICE_SPACING / 2 + LATTICE_HALF_SIZE,
                      (ny - 1) * LATTICE_SPACING / 2 + LATTICE_HALF_SIZE,
                      (nz - 1) * LATTICE_SPACING / 2 + LATTICE_HALF_SIZE};
  const double radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
  const double distance = LATTICE_CAMERA_RADII * radius;
  // The farthest corner lies distance + radius from the camera.
  if (distance + radius >= 32768.0) {
    *error = "the lattice is too large: the camera and its far corner must stay within 32768 units";
    return false;
  }
  ObjectFile whole;
  whole.vertices.reserve(static_cast<size_t>(nx) * ny * nz * 24);
  whole.triangles.reserve(static_cast<size_t>(nx) * ny * nz * 12);
  int face = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        const Point centre = {(i - (nx - 1) / 2.0) * LATTICE_SPACING, (j - (ny - 1) / 2.0) * LATTICE_SPACING,
                              (k - (nz - 1) / 2.0) * LATTICE_SPACING};
        AddCube(&whole, centre, LATTICE_HALF_SIZE, &face);
      }
  out->world = NamedWorld("lattice", {0, 0, -distance}, {0, 0, 0});
  out->objects = Deal(whole, 12);
  return true;
}

BenchWorld MakeSphere() {
  constexpr double RADIUS = 300.0;
  ObjectFile whole;
  AddEllipsoid(&whole, {0, 0, 0}, {RADIUS, RADIUS, RADIUS}, 25, 40, 0);
  for (size_t t = 0; t < whole.triangles.size(); ++t)
    whole.triangles[t].color = static_cast<uint8_t>(1 + t / 2 % 255);
  BenchWorld b;
  b.world = NamedWorld("sphere", FrameSphere({0, 0, 0}, RADIUS, 0, 0), {0, 0, 0});
  b.objects = Deal(whole, 1);
  return b;
}

BenchWorld MakeFigure() {
  struct Part {
    Point centre, radii;
    int stacks, slices;
  };
  // Tree order: body, head, then each limb from the body outwards (left
  // arm, right arm, left leg, right leg); the figure's left is +x.
  const Part limb[6] = {
      {{92, 95, 0}, {20, 55, 20}, 7, 10},     // upper arm
      {{98, -10, 0}, {17, 50, 17}, 7, 10},    // forearm
      {{100, -80, -5}, {14, 22, 10}, 7, 10},  // hand
      {{35, -120, 0}, {26, 65, 26}, 7, 10},   // thigh
      {{37, -245, 0}, {21, 60, 21}, 7, 10},   // shin
      {{37, -315, -20}, {20, 12, 38}, 7, 10}  // foot, toes forward (-z)
  };
  std::vector<Part> parts = {{{0, 60, 0}, {70, 110, 45}, 10, 18}, {{0, 220, 0}, {40, 45, 40}, 8, 14}};
  for (int chain = 0; chain < 4; ++chain) {
    for (int s = 0; s < 3; ++s) {
      Part p = limb[(chain >= 2 ? 3 : 0) + s];
      if (chain % 2 == 1) p.centre[0] = -p.centre[0];
      parts.push_back(p);
    }
  }
  // Centred on the origin, the point object 0 turns about.
  double low = 0, high = 0, reach = 0;
  for (const Part& p : parts) {
    low = std::fmin(low, p.centre[1] - p.radii[1]);
    high = std::fmax(high, p.centre[1] + p.radii[1]);
    reach = std::fmax(reach, std::fabs(p.centre[0]) + p.radii[0]);
  }
  BenchWorld b;
  for (size_t k = 0; k < parts.size(); ++k) {
    Part p = parts[k];
    p.centre[1] -= (low + high) / 2;
    ObjectFile o;
    AddEllipsoid(&o, p.centre, p.radii, p.stacks, p.slices, static_cast<uint8_t>(16 + 16 * k));
    b.objects.push_back(o);
  }
  b.world =
      NamedWorld("figure", FrameSphere({0, 0, 0}, std::hypot((high - low) / 2, reach), 0, 0), {0, 0, 0});
  return b;
}

std::string SpinScript(int frames) {
  // Pose p turns round(64 p / 45) angle steps about y and round(64 p / 75)
  // about x; the loop halves each mouse count.
  auto yaw = [](long p) { return (128 * p + 45) / 90; };
  auto pitch = [](long p) { return (128 * p + 75) / 150; };
  std::string out;
  long previous = 0;
  for (long i = 0; i < frames; ++i) {
    const long pose = (4000 * i + frames) / (2L * frames);
    char line[64];
    std::snprintf(line, sizeof line, "-1 %ld %ld 0\n", 2 * (yaw(pose) - yaw(previous)),
                  2 * (pitch(pose) - pitch(previous)));
    out += line;
    previous = pose;
  }
  return out;
}

size_t TriangleCount(const BenchWorld& world) {
  size_t n = 0;
  for (const ObjectFile& o : world.objects) n += o.triangles.size();
  return n;
}
