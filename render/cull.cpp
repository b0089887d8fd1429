// Back-face culling: the visible list holds the front-facing polygons of
// every object, in object and polygon order.
#include "render/stages.h"

void CullBackFaces() {
  int n = 0;
  for (int i = 0; i < objectCount; ++i) {
    Polygon* p = objects[i].polygons;
    for (int k = 0, count = objects[i].polygonCount; k < count; ++k, ++p) {
      if (p->clipCount < 3) continue;
      const ClipVertex* c = p->clip;
      if (FrontFacing(c[0].sx, c[0].sy, c[1].sx, c[1].sy, c[2].sx, c[2].sy)) visiblePolygons[n++] = p;
    }
  }
  visibleCount = n;
}
