#include "render/stages.h"

namespace {

// z >= NEAR_Z, so both quotients stay within 2^23 and nothing wraps.
inline void Project(Fixed x, Fixed y, Fixed z, int* sx, int* sy) {
  const Fixed qx = FixedDiv(x, z);
  const Fixed qy = FixedDiv(y, z);
  *sx = SCREEN_CENTER_X + (FixedMul(qx, PROJECTION_SCALE_X) >> 16);
  *sy = SCREEN_CENTER_Y + (FixedMul(qy, PROJECTION_SCALE_Y) >> 16);
}

}  // namespace

void ProjectObject(Object* obj) {
  // Corners shared by several triangles are projected once per vertex; a
  // clip entry that still holds its vertex's coordinates takes that result.
  Vertex* v = obj->vertices;
  for (int i = 0, n = obj->vertexCount; i < n; ++i, ++v) {
    if (v->cz >= NEAR_Z) Project(v->cx, v->cy, v->cz, &v->sx, &v->sy);
  }
  Polygon* polygon = obj->polygons;
  for (int i = 0, n = obj->polygonCount; i < n; ++i, ++polygon) {
    for (int k = 0; k < polygon->clipCount; ++k) {
      ClipVertex& c = polygon->clip[k];
      const Vertex* s = c.source;
      if (s && s->cx == c.x && s->cy == c.y && s->cz == c.z && s->cz >= NEAR_Z) {
        c.sx = s->sx;
        c.sy = s->sy;
      } else {
        Project(c.x, c.y, c.z, &c.sx, &c.sy);
      }
      c.depth = c.z >> 16;
    }
  }
}

Fixed DepthQuotient(Fixed a, Fixed z) {
  // One double division estimates a * 65536 / z to within 2^-28 of the true
  // value (|quotient| <= 2^23, relative error a few 2^-53), so truncating it
  // is off by at most one; the 64-bit remainder then corrects it.
  const int64_t n = static_cast<int64_t>(a) * 65536;
  int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(z));
  const int64_t r = n - q * z;
  if (n >= 0) {
    if (r < 0) --q;
    if (r >= z) ++q;
  } else {
    if (r > 0) ++q;
    if (r <= -static_cast<int64_t>(z)) --q;
  }
  return static_cast<Fixed>(q);
}

void ProjectVertexRange(Object* obj, int first, int end) {
  Vertex* v = obj->vertices + first;
  for (int i = first; i < end; ++i, ++v) {
    const Fixed z = v->cz;
    if (z < NEAR_Z) continue;
    const Fixed qx = DepthQuotient(v->cx, z);
    const Fixed qy = DepthQuotient(v->cy, z);
    v->sx = SCREEN_CENTER_X + (FixedMul(qx, PROJECTION_SCALE_X) >> 16);
    v->sy = SCREEN_CENTER_Y + (FixedMul(qy, PROJECTION_SCALE_Y) >> 16);
  }
}

void ProjectClipCorners(Polygon* polygon) {
  for (int k = 0; k < polygon->clipCount; ++k) {
    ClipVertex& c = polygon->clip[k];
    Project(c.x, c.y, c.z, &c.sx, &c.sy);
    c.depth = c.z >> 16;
  }
}
