// Near-plane clipping: each triangle cut against z = NEAR_Z in camera space
// into its clip corners, with texels interpolated at the cuts.
#include "math/fixed.h"
#include "render/stages.h"

namespace {

void AppendCorner(Polygon* polygon, int& n, int k) {
  ClipVertex& out = polygon->clip[n++];
  const Vertex* v = polygon->v[k];
  out.x = v->cx;
  out.y = v->cy;
  out.z = v->cz;
  out.u = polygon->uv[k].u;
  out.v = polygon->uv[k].v;
  out.source = v;
  polygon->clipLight[n - 1] = polygon->light[k];
}

// Point on the edge from corner p toward corner q where z = NEAR_Z.
void AppendIntersection(Polygon* polygon, int& n, int p, int q) {
  const Vertex* a = polygon->v[p];
  const Vertex* b = polygon->v[q];
  const Fixed t = FixedDiv(WrapSub(NEAR_Z, a->cz), WrapSub(b->cz, a->cz));
  ClipVertex& out = polygon->clip[n++];
  out.x = WrapAdd(a->cx, FixedMul(WrapSub(b->cx, a->cx), t));
  out.y = WrapAdd(a->cy, FixedMul(WrapSub(b->cy, a->cy), t));
  out.z = NEAR_Z;
  out.source = nullptr;
  // d * t / 65536 truncated: the exact single-precision f = t / 65536 times d.
  const int du = polygon->uv[q].u - polygon->uv[p].u;
  const int dv = polygon->uv[q].v - polygon->uv[p].v;
  out.u = polygon->uv[p].u + static_cast<int>(static_cast<int64_t>(du) * t / 65536);
  out.v = polygon->uv[p].v + static_cast<int>(static_cast<int64_t>(dv) * t / 65536);
  const int dl = polygon->light[q] - polygon->light[p];
  polygon->clipLight[n - 1] =
      static_cast<uint8_t>(polygon->light[p] + static_cast<int>(static_cast<int64_t>(dl) * t / 65536));
}

}  // namespace

void ClipPolygonNear(Polygon* polygon) {
  int n = 0;
  static const int edges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
  for (const auto& edge : edges) {
    const int p = edge[0], q = edge[1];
    const bool pIn = polygon->v[p]->cz >= NEAR_Z;
    const bool qIn = polygon->v[q]->cz >= NEAR_Z;
    if (pIn && qIn) {
      AppendCorner(polygon, n, q);
    } else if (pIn) {
      AppendIntersection(polygon, n, p, q);
    } else if (qIn) {
      AppendIntersection(polygon, n, p, q);
      AppendCorner(polygon, n, q);
    }
  }
  polygon->clipCount = n;
}
