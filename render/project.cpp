// Perspective projection of the clip corners: two 64-bit Fixed quotients
// per corner, scaled to pixels and floored to the screen grid.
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
      c.depth = ClipDepth(c.z);
    }
  }
}
