#include "render/render.h"

void ProjectObject(Object* obj) {
  Polygon* polygon = obj->polygons;
  for (int i = 0, n = obj->polygonCount; i < n; ++i, ++polygon) {
    for (int k = 0; k < polygon->clipCount; ++k) {
      ClipVertex& c = polygon->clip[k];
      // z >= NEAR_Z, so both quotients stay within 2^23 and nothing wraps.
      const Fixed qx = FixedDiv(c.x, c.z);
      const Fixed qy = FixedDiv(c.y, c.z);
      c.sx = SCREEN_CENTER_X + (FixedMul(qx, PROJECTION_SCALE_X) >> 16);
      c.sy = SCREEN_CENTER_Y + (FixedMul(qy, PROJECTION_SCALE_Y) >> 16);
      c.depth = c.z >> 16;
    }
  }
}
