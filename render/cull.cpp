// Back-face culling: the visible list holds the front-facing polygons of
// every object, in object and polygon order.
#include <cstdint>

#include "render/stages.h"

Polygon** visiblePolygons = nullptr;
int visibleCount = 0;

void CullBackFaces() {
  int n = 0;
  for (int i = 0; i < objectCount; ++i) {
    Polygon* p = objects[i].polygons;
    for (int k = 0, count = objects[i].polygonCount; k < count; ++k, ++p) {
      if (p->clipCount < 3) continue;
      const ClipVertex& p0 = p->clip[0];
      const ClipVertex& p1 = p->clip[1];
      const ClipVertex& p2 = p->clip[2];
      // 64 bits: far off-screen corners overflow a 32-bit product.
      const int64_t cross = static_cast<int64_t>(p1.sx - p0.sx) * (p2.sy - p0.sy) -
                            static_cast<int64_t>(p1.sy - p0.sy) * (p2.sx - p0.sx);
      if (cross < 0) visiblePolygons[n++] = p;
    }
  }
  visibleCount = n;
}
