/*
 * Computes a smoothed normal for every polygon corner and stores the distinct ones in a table the
 * corners index. Face normals come first; corners are then sorted by position so that those at one
 * place form a run, and each corner averages the faces in its run that lie within the crease angle
 * of its own. The arithmetic is on integers, with vectors scaled down before they are multiplied
 * so that 64 bits suffice.
 */
#include "scene/normals.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

namespace {

struct Wide {
  int64_t x, y, z;
};

// v scaled down by a power of two (an arithmetic shift) until every
// component's magnitude lies below 2^bits: the direction is kept.
Wide Below(Wide v, int bits) {
  // One shift for all three components keeps their ratio. With bits = 20, a largest component of
  // 3000000 is shifted by 2 to 750000, while small ones collapse: 3 becomes 0 and -3 becomes -1.
  const int64_t most = std::max({std::llabs(v.x), std::llabs(v.y), std::llabs(v.z)});
  int shift = 0;
  while ((most >> shift) >= (int64_t{1} << bits)) ++shift;
  return {v.x >> shift, v.y >> shift, v.z >> shift};
}

// v at length 65536; zero stays zero.
Normal Unit(Wide v) {
  v = Below(v, 30);  // squares below 2^60, their sum below 2^62
  const uint64_t square = static_cast<uint64_t>(v.x * v.x + v.y * v.y + v.z * v.z);
  const int64_t length = IntegerSqrt(square);
  if (length == 0) return {0, 0, 0};
  // For (3, 4, 0) the length is 5 and the result (39321, 52428, 0).
  return {static_cast<Fixed>(v.x * 65536 / length), static_cast<Fixed>(v.y * 65536 / length),
          static_cast<Fixed>(v.z * 65536 / length)};
}

int64_t Dot(const Normal& a, const Normal& b) {
  // For unit normals this is the cosine in 16.16: 65536 for the same axis, 0 for perpendicular
  // ones.
  return (int64_t{a.x} * b.x + int64_t{a.y} * b.y + int64_t{a.z} * b.z) >> 16;
}

bool SamePlace(const Vertex* a, const Vertex* b) { return a->x == b->x && a->y == b->y && a->z == b->z; }

bool Before(const Vertex* a, const Vertex* b) {
  if (a->x != b->x) return a->x < b->x;
  if (a->y != b->y) return a->y < b->y;
  return a->z < b->z;
}

bool NormalBefore(const Normal& a, const Normal& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

bool SameNormal(const Normal& a, const Normal& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

Normal FaceNormal(const Vertex& a, const Vertex& b, const Vertex& c) {
  // Model space holds the file's axes mirrored (scene/loader.h), so the
  // drawn side's normal is (c - a) x (b - a) here.
  const Wide e1 = Below({int64_t{c.x} - a.x, int64_t{c.y} - a.y, int64_t{c.z} - a.z}, 20);
  const Wide e2 = Below({int64_t{b.x} - a.x, int64_t{b.y} - a.y, int64_t{b.z} - a.z}, 20);
  // Edges of 20 bits keep each product within 2^40. Scaling the edges separately changes only the
  // length of the product, which Unit evens out. A triangle with a repeated corner gives zero.
  return Unit({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
}

bool BuildCornerNormals(Object* obj) {
  FreeCornerNormals(obj);
  const size_t polygons = static_cast<size_t>(obj->polygonCount);
  const size_t corners = 3 * polygons;
  try {
    std::vector<Normal> face(polygons);
    for (size_t i = 0; i < polygons; ++i) {
      const Polygon& p = obj->polygons[i];
      face[i] = FaceNormal(*p.v[0], *p.v[1], *p.v[2]);
    }
    // Corner c is corner c % 3 of polygon c / 3: corner 7 is corner 1 of polygon 2.
    const auto corner = [obj](size_t c) { return obj->polygons[c / 3].v[c % 3]; };
    std::vector<uint32_t> order(corners);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (Before(corner(a), corner(b))) return true;
      return !Before(corner(b), corner(a)) && a < b;
    });
    std::vector<Normal> smooth(corners);
    for (size_t g = 0; g < corners;) {
      // Runs are matched by position, not by pointer, so separate vertices at one place are
      // smoothed together.
      size_t end = g + 1;
      while (end < corners && SamePlace(corner(order[end]), corner(order[g]))) ++end;
      for (size_t i = g; i < end; ++i) {
        const Normal& own = face[order[i] / 3];
        // Averaging compares every pair in a run, so the limit bounds that quadratic cost; larger
        // runs stay flat.
        if (end - g > NORMAL_GROUP_LIMIT || SameNormal(own, {0, 0, 0})) {
          smooth[order[i]] = own;
          continue;
        }
        Wide sum = {0, 0, 0};
        for (size_t j = g; j < end; ++j) {
          const Normal& other = face[order[j] / 3];
          // The test is against this corner's own face, so corners at one place can get different
          // normals across a crease.
          if (Dot(own, other) < CREASE_COSINE) continue;
          sum.x += other.x;
          sum.y += other.y;
          sum.z += other.z;
        }
        smooth[order[i]] = Unit(sum);
      }
      g = end;
    }
    std::vector<Normal> unique = smooth;
    std::sort(unique.begin(), unique.end(), NormalBefore);
    unique.erase(std::unique(unique.begin(), unique.end(), SameNormal), unique.end());
    obj->normals = new (std::nothrow) Normal[unique.size() + 1];
    obj->cornerNormals = new (std::nothrow) uint32_t[corners + 1];
    obj->normalLight = new (std::nothrow) uint8_t[unique.size() + 1]();
    // Joins the vectors' own bad_alloc in the handler below, which releases whichever arrays were
    // made.
    if (!obj->normals || !obj->cornerNormals || !obj->normalLight) throw std::bad_alloc();
    std::copy(unique.begin(), unique.end(), obj->normals);
    for (size_t c = 0; c < corners; ++c) {
      // The search finds an exact match, because unique holds every value of smooth and was sorted
      // by the same NormalBefore.
      const auto at = std::lower_bound(unique.begin(), unique.end(), smooth[c], NormalBefore);
      obj->cornerNormals[c] = static_cast<uint32_t>(at - unique.begin());
    }
    obj->normalCount = static_cast<int>(unique.size());
  } catch (const std::bad_alloc&) {
    FreeCornerNormals(obj);
    return false;
  }
  return true;
}
