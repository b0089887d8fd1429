// The frame's own fast path from camera-space vertices to the drawn back
// buffer, spread over the frame threads (render/workers.h). Internal to
// render/: RenderFrame runs it, the tests compare it with the stages.
//
// What it computes is exactly what the stages compute: the same clip,
// projection and culling results, the same far-to-near order (equal keys in
// scene order) and every pixel as FillPolygonTextured (or, with flat
// shading, FillPolygonFlat) draws it. How:
// - vertices are transformed and projected once each, in chunks;
// - a triangle wholly in front of the near plane is culled and listed from
//   its vertices' screen positions; only the others go through
//   ClipPolygonNear, and their clip corners are projected one by one;
// - each listed polygon gets a compact draw record and a 64-bit sort entry
//   (inverted key, record index, row range), so the sort and the drawing
//   stream small records instead of following pointers into the polygons;
// - the back buffer is drawn in row bands, one per thread, each band
//   drawing every listed polygon that reaches it in the sorted order.
// The polygons' clip entries and depth keys are written only for polygons
// that cross the near plane; visiblePolygons is not filled.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// Sizes the tables for the loaded world; false when memory runs out.
bool ReserveFramePasses();

// Camera-space vertices of every object from its viewMatrix, clipping,
// projection, culling, sorting and drawing into backBuffer (already
// cleared). Returns the number of listed polygons, or -1 when the world has
// outgrown the reserved tables and nothing was done.
int RunFramePasses();

// Screen column and row of a camera-space point with z >= NEAR_Z, exactly as
// ProjectObject computes them, with one floating-point division and an
// integer correction instead of two 64-bit divisions.
void ProjectInFront(Fixed x, Fixed y, Fixed z, int* sx, int* sy);
// Screen position of the vertices first..end - 1 of obj that lie in front
// of the near plane, as ProjectObject computes them.
void ProjectVertexRange(Object* obj, int first, int end);
// Camera-space and screen positions of n model-space points through m,
// exactly as TransformVertexRange and ProjectVertexRange compute them for
// vertices at those points.
void TransformAndProjectPoints(const Matrix& m, const Fixed* x, const Fixed* y, const Fixed* z, int n,
                               Fixed* cx, Fixed* cy, Fixed* cz, int* sx, int* sy);
// Screen position and depth of each clip corner of one polygon.
void ProjectClipCorners(Polygon* polygon);
