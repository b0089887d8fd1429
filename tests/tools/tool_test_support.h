// Helpers for the tool tests: an independent reader of the object-file
// format, the viewer's projection in floating point, and a world-file reader.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace tooltest {

using Words = std::array<int32_t, 3>;

struct Triangle {
  std::array<int32_t, 3> corners;
  uint8_t color;
};

struct Texel {
  int u, v;
  bool operator==(const Texel&) const = default;
};

struct Object {
  std::vector<Words> vertices;
  std::vector<Triangle> triangles;
  std::vector<std::array<Texel, 3>> texels;  // the texture-coordinate section; empty without one
};

inline int32_t GetWord(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Reads an object file and checks its form: "ZAF", version 2, a zero byte,
// counts that match the size exactly (or are followed by exactly one
// texture-coordinate section: the 8-byte tag, version 1, the length, the
// triangle count and three u, v pairs of 16-bit texels a triangle, inside
// 320x200), corner indices in range. Returns nothing and sets *why when the
// file breaks a rule.
//
// Deliberately written from the format's rules alone, not with the object
// file library: it checks the one writer that the tools share, so a mistake
// in that library's layout or constants cannot hide behind itself.
inline std::optional<Object> ReadObject(const std::string& path, std::string* why) {
  std::vector<uint8_t> b = ReadBytes(path);
  if (b.size() < 13 || b[0] != 'Z' || b[1] != 'A' || b[2] != 'F' || b[3] != 2 || b[4] != 0) {
    *why = path + ": bad header";
    return std::nullopt;
  }
  int64_t v = GetWord(b, 5);
  if (v < 0 || 9 + 12 * v + 4 > static_cast<int64_t>(b.size())) {
    *why = path + ": bad vertex count";
    return std::nullopt;
  }
  int64_t p = GetWord(b, static_cast<size_t>(9 + 12 * v));
  const int64_t end = 13 + 12 * v + 13 * p;
  const bool section = p >= 0 && end + 20 + 12 * p == static_cast<int64_t>(b.size());
  if (p < 0 || (end != static_cast<int64_t>(b.size()) && !section)) {
    *why = path + ": size does not match the counts";
    return std::nullopt;
  }
  Object o;
  if (section) {
    const uint8_t tag[8] = {0x89, 'Z', 'U', 'V', 0x0D, 0x0A, 0x1A, 0x0A};
    size_t at = static_cast<size_t>(end);
    if (!std::equal(tag, tag + 8, b.begin() + static_cast<long>(at)) || GetWord(b, at + 8) != 1 ||
        GetWord(b, at + 12) != 4 + 12 * p || GetWord(b, at + 16) != p) {
      *why = path + ": bad texture-coordinate section header";
      return std::nullopt;
    }
    for (int64_t i = 0; i < p; ++i) {
      std::array<Texel, 3> t;
      for (int c = 0; c < 3; ++c) {
        size_t q = at + 20 + static_cast<size_t>(12 * i + 4 * c);
        t[c] = {b[q] | b[q + 1] << 8, b[q + 2] | b[q + 3] << 8};
        if (t[c].u >= 320 || t[c].v >= 200) {
          *why = path + ": texel outside the texture";
          return std::nullopt;
        }
      }
      o.texels.push_back(t);
    }
  }
  for (int64_t i = 0; i < v; ++i) {
    size_t at = static_cast<size_t>(9 + 12 * i);
    o.vertices.push_back({GetWord(b, at), GetWord(b, at + 4), GetWord(b, at + 8)});
  }
  for (int64_t i = 0; i < p; ++i) {
    size_t at = static_cast<size_t>(13 + 12 * v + 13 * i);
    Triangle t{{GetWord(b, at), GetWord(b, at + 4), GetWord(b, at + 8)}, b[at + 12]};
    for (int32_t c : t.corners) {
      if (c < 0 || c >= v) {
        *why = path + ": corner index out of range";
        return std::nullopt;
      }
    }
    o.triangles.push_back(t);
  }
  return o;
}

// The normal (c1 - c0) x (c2 - c0) of a triangle in file words, in units.
inline std::array<double, 3> FileNormal(const Object& o, const Triangle& t) {
  const Words& a = o.vertices[static_cast<size_t>(t.corners[0])];
  const Words& b = o.vertices[static_cast<size_t>(t.corners[1])];
  const Words& c = o.vertices[static_cast<size_t>(t.corners[2])];
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = (b[k] - a[k]) / 65536.0;
    v[k] = (c[k] - a[k]) / 65536.0;
  }
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// Counts triangles whose file-word normal points away from centre (the
// viewer draws those from outside) and towards it.
inline std::pair<int, int> OutwardInward(const Object& o, const std::array<double, 3>& centre) {
  int out = 0, in = 0;
  for (const Triangle& t : o.triangles) {
    auto n = FileNormal(o, t);
    double d = 0;
    for (int k = 0; k < 3; ++k) {
      double m = 0;
      for (int32_t c : t.corners) m += o.vertices[static_cast<size_t>(c)][k] / 65536.0 / 3.0;
      d += n[k] * (m - centre[k]);
    }
    (d > 0 ? out : in)++;
  }
  return {out, in};
}

// The volume each connected part of o encloses, with normals taken in file
// words: positive for a part the viewer shows from outside. The parts must
// be closed and consistently wound (every edge used once in each
// direction); otherwise *why names the first edge that is not.
inline std::vector<double> ClosedPartVolumes(const Object& o, std::string* why) {
  std::map<std::pair<int, int>, int> edges;
  for (const Triangle& t : o.triangles)
    for (int c = 0; c < 3; ++c) ++edges[{t.corners[c], t.corners[(c + 1) % 3]}];
  for (const auto& [edge, count] : edges) {
    if (count != 1 || edges.count({edge.second, edge.first}) != 1) {
      *why = "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " is open or doubled";
      return {};
    }
  }
  std::vector<int> part(o.vertices.size());
  std::iota(part.begin(), part.end(), 0);
  std::function<int(int)> find = [&](int v) { return part[v] == v ? v : part[v] = find(part[v]); };
  for (const Triangle& t : o.triangles)
    for (int c = 1; c < 3; ++c) part[find(t.corners[c])] = find(t.corners[0]);
  std::map<int, double> volume;
  for (const Triangle& t : o.triangles) {
    const Words &a = o.vertices[t.corners[0]], &b = o.vertices[t.corners[1]], &c = o.vertices[t.corners[2]];
    auto d = [](int32_t w) { return w / 65536.0; };
    volume[find(t.corners[0])] += (d(a[0]) * (d(b[1]) * d(c[2]) - d(b[2]) * d(c[1])) +
                                   d(a[1]) * (d(b[2]) * d(c[0]) - d(b[0]) * d(c[2])) +
                                   d(a[2]) * (d(b[0]) * d(c[1]) - d(b[1]) * d(c[0]))) /
                                  6;
  }
  std::vector<double> out;
  for (const auto& [root, v] : volume) out.push_back(v);
  return out;
}

// Screen position of a world point as the viewer projects it, from a camera
// at cam looking at focus (x mirrored to grow rightward, rows downward).
struct ScreenPoint {
  double sx, sy, depth;
};

inline ScreenPoint ProjectPoint(const std::array<double, 3>& p, const std::array<double, 3>& cam,
                                const std::array<double, 3>& focus) {
  double d[3] = {focus[0] - cam[0], focus[1] - cam[1], focus[2] - cam[2]};
  double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& x : d) x /= dl;
  double up[3] = {-d[0] * d[1], 1 - d[1] * d[1], -d[2] * d[1]};
  double ul = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  for (double& x : up) x /= ul;
  double r[3] = {d[1] * up[2] - d[2] * up[1], d[2] * up[0] - d[0] * up[2], d[0] * up[1] - d[1] * up[0]};
  double u[3] = {d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]};
  double w[3] = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
  double cx = -(w[0] * r[0] + w[1] * r[1] + w[2] * r[2]);
  double cy = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
  double cz = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
  return {160 + 256 * cx / cz, 100 + (13980957.0 / 65536.0) * cy / cz, cz};
}

// World position (x right, y up, z away) of a vertex as the viewer loads it.
inline std::array<double, 3> LoadedPosition(const Words& w) {
  return {-w[0] / 65536.0, w[2] / 65536.0, -w[1] / 65536.0};
}

struct WorldLine {
  std::string name;
  float position[3];
  float angles[3];
};

struct WorldFile {
  float camera[7];
  int count = 0;
  std::vector<WorldLine> objects;
};

// Reads a world file with the viewer's own input patterns.
inline std::optional<WorldFile> ReadWorld(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rt");
  if (!f) return std::nullopt;
  WorldFile w;
  bool ok = std::fscanf(f, "camera = %f %f %f %f %f %f %f\n", &w.camera[0], &w.camera[1], &w.camera[2],
                        &w.camera[3], &w.camera[4], &w.camera[5], &w.camera[6]) == 7 &&
            std::fscanf(f, "objects = %i\n", &w.count) == 1 && w.count >= 0 && w.count < 1000;
  for (int i = 0; ok && i < w.count; ++i) {
    char name[160];
    WorldLine line;
    ok = std::fscanf(f, "%159s = %f %f %f %f %f %f\n", name, &line.position[0], &line.position[1],
                     &line.position[2], &line.angles[0], &line.angles[1], &line.angles[2]) == 7;
    line.name = name;
    w.objects.push_back(line);
  }
  ok = ok && std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) return std::nullopt;
  return w;
}

}  // namespace tooltest
