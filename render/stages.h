// The frame's stages in order, each the reference for what RenderFrame's
// fast path (render/fast/) computes, and the rules both share. Internal to
// render/; its tests and the benchmarks call the stages one by one. The
// state they pass along is in frame_state.h; conventions are in render.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/frame_state.h"

// Rows of an edge from ya (inclusive) to yb (exclusive) that lie in the clip
// window: first..end-1, empty when first >= end. The walk value at row y is
// start + (y - ya) * step modulo 2^32, which is what stepping row by row
// through the skipped rows gives.
struct RowSpan {
  int first, end;
};
inline RowSpan WindowRows(int ya, int yb) {
  return {std::max(ya, static_cast<int>(clipMinY)), std::min(yb, static_cast<int>(clipMaxY) + 1)};
}

// frame.cpp: camera matrix, local, world and view matrices.
void BuildFrameMatrices();
// frame.cpp: those matrices, then camera-space vertices through each
// object's viewMatrix (TransformVertices, scene/hierarchy.h): the frame's
// stages up to clipping.
void TransformScene();

// light.cpp: the lit mode's light. FULL_LIGHT shows a texel at its own
// colour; corner lights run 0..FULL_LIGHT.
constexpr int FULL_LIGHT = 255;
// Towards the light, camera space, unit 16.16: (-1, -2, -2) / 3, from above
// the viewer, in front and a little to the left.
constexpr Fixed LIGHT_CAMERA[3] = {-21845, -43691, -43691};
// The light of each of obj's corner normals (normalLight) under that light
// through obj's viewMatrix.
void LightNormals(Object* obj);
// LightNormals for every object, then every polygon's corner lights
// (light): the lit frame's stage between TransformScene and clipping.
void LightScene();
// The light of corner k of obj's polygon i after LightNormals.
inline uint8_t CornerLight(const Object& obj, size_t polygon, int k) {
  if (!obj.cornerNormals) return FULL_LIGHT;
  return obj.normalLight[obj.cornerNormals[3 * polygon + static_cast<size_t>(k)]];
}
// The light table's row for a 16.16 walk of light (0..FULL_LIGHT): the
// walks of the lit fill stay in that range, the mask keeps any wrapped
// value inside the table all the same.
constexpr int LightLevel(int32_t light) { return (light >> 19) & (LIGHT_LEVELS - 1); }
static_assert((FULL_LIGHT + 1) >> 3 == LIGHT_LEVELS);
// The row with lightDither at screen pixel (x, y): the light raised by a
// threshold of the ordered 4 x 4 pattern (0 .. 15/16 of a level) before it
// is cut to its level, at most the top level.
constexpr int DitheredLightLevel(int32_t light, int x, int y) {
  constexpr int8_t PATTERN[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const int level = (WrapAdd(light, PATTERN[y & 3][x & 3] << 15) >> 19) & 63;
  return level > LIGHT_LEVELS - 1 ? LIGHT_LEVELS - 1 : level;
}

// A part drawn in one colour: every texture corner of an outline of n
// corners on one texel (u, v) with u < 319. The lit fill draws such an
// outline from texel (u + 1, v): a world made from a model keeps there the
// part's own colour at full light beside the shade its textured mode shows
// (tools/convert/texture.h), so the light is not applied on top of a shade.
// Returns the step to add to u: 1 for such a part, else 0.
template <typename Corner>
constexpr int SolidPartStep(const Corner* c, int n) {
  for (int k = 1; k < n; ++k)
    if (c[k].u != c[0].u || c[k].v != c[0].v) return 0;
  return c[0].u >= 0 && c[0].u < IMAGE_WIDTH - 1 ? 1 : 0;
}

// clip.cpp: cuts the triangle against z = NEAR_Z into clip (0, 3 or 4
// corners).
void ClipPolygonNear(Polygon* polygon);

// project.cpp: screen position and depth of every clip corner of every
// polygon of obj.
void ProjectObject(Object* obj);
// The depth of a clip corner at camera-space z (16.16): its integer part.
constexpr int ClipDepth(Fixed z) { return z >> 16; }

// frame.cpp: near clipping of every triangle, then projection of every
// object.
void ClipAndProjectScene();

// cull.cpp: lists the polygons whose first three screen corners run
// counter-clockwise.
void CullBackFaces();
// Whether screen corners a, b, c run counter-clockwise (y down): the cross
// product of b - a and c - a is negative. 64 bits: far off-screen corners
// overflow a 32-bit product.
constexpr bool FrontFacing(int ax, int ay, int bx, int by, int cx, int cy) {
  return static_cast<int64_t>(bx - ax) * (cy - ay) - static_cast<int64_t>(by - ay) * (cx - ax) < 0;
}

// sort.cpp: depth keys, then the list ordered by key, larger first; equal
// keys keep their list order.
void SortPolygons();
// The comparison the order follows: 1 when a's key is smaller, -1 when larger.
int CompareDepth(const void* a, const void* b);
// A polygon's depth key from its nearest and farthest corner depth: their
// mean, rounded down. Keys of listed polygons lie in 256..32767.
constexpr int DepthKey(int nearest, int farthest) { return (nearest + farthest) >> 1; }
// The key turned around for ascending radix passes: ascending inverted keys
// are descending keys, and for keys in 0..65535 it fits 16 bits.
constexpr int InvertedDepthKey(int key) { return 0xFFFF - key; }

// raster_textured.cpp: the textured fill. Edges walked into the tables, then
// each row's span drawn with affine texel steps.
void ScanEdgeTextured(int startX, int startY, int endX, int endY, int startU, int startV, int endU, int endV);
// Every edge of p's outline (clipCount >= 3) into tables reset for the clip
// window; *top and *bottom get the outline's rows clamped to the window.
void ScanOutlineTextured(const Polygon* p, int* top, int* bottom);
void FillPolygonTextured(const Polygon* p);

// raster_flat.cpp: the flat fill in p->color; writes the tables' X columns,
// so it invalidates the textured fill's cache.
void ScanEdgeFlat(int startX, int startY, int endX, int endY);
void FillPolygonFlat(const Polygon* p);

// raster_lit.cpp: the lit fill, the textured fill's edge walks and spans
// with a light walked beside u and v, each texel drawn through the light
// table's row for its light. Writes the edge tables, so it invalidates the
// textured fill's cache.
void ScanEdgeLit(int startX, int startY, int endX, int endY, int startU, int startV, int startL, int endU,
                 int endV, int endL);
void FillPolygonLit(const Polygon* p);

// frame.cpp: fills the visible list in its order, as renderShading says.
void DrawVisiblePolygons();

// frame.cpp: the stages from TransformScene to DrawVisiblePolygons one after
// the other, each over the whole scene: what RenderFrame's fast path
// matches.
void RenderFrameStages();
