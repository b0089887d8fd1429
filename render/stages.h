// The frame's stages in order, with the state they pass along: the visible
// list and the per-row edge tables. Internal to render/; its tests and the
// benchmarks call the stages one by one. Conventions are in render.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/render.h"

// Front-facing polygons of the frame, far to near once sorted. Room for
// every polygon of the world, reserved by ReserveFrameTables.
extern Polygon** visiblePolygons;
extern int visibleCount;

// Per-row edge crossings of the polygon being filled (rows 0..199): X in
// pixels, U and V in texels. Only the rasterizers write them.
//
// Reset rule: the textured fill starts each polygon from window rows holding
// leftX = clipMaxX and rightX = clipMinX, and rewrites only the rows it
// wrote since its last reset in the same window. That cache holds only while
// nothing else writes these tables: any other writer (the flat fill, a test
// or benchmark) must call InvalidateEdgeTables() afterwards.
extern int32_t leftX[FRAME_HEIGHT], leftU[FRAME_HEIGHT], leftV[FRAME_HEIGHT];
extern int32_t rightX[FRAME_HEIGHT], rightU[FRAME_HEIGHT], rightV[FRAME_HEIGHT];

// Makes the next textured fill rewrite every window row of the tables.
void InvalidateEdgeTables();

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

// Camera matrix, local, world and view matrices.
void BuildFrameMatrices();
// Those matrices, then camera-space vertices: the frame's stages up to
// clipping.
void TransformScene();
// Cuts the triangle against z = NEAR_Z into clip (0, 3 or 4 corners).
void ClipPolygonNear(Polygon* polygon);
// Screen position and depth of every clip corner of every polygon of obj.
void ProjectObject(Object* obj);
// Near clipping of every triangle, then projection of every object.
void ClipAndProjectScene();
// Lists the polygons whose first three screen corners run counter-clockwise.
void CullBackFaces();
// Depth keys, then the list ordered by key, larger first; equal keys keep
// their list order.
void SortPolygons();
// The comparison the order follows: 1 when a's key is smaller, -1 when larger.
int CompareDepth(const void* a, const void* b);

// Textured fill: edges walked into the tables, then each row's span drawn
// with affine texel steps.
void ScanEdgeTextured(int startX, int startY, int endX, int endY, int startU, int startV, int endU, int endV);
void FillPolygonTextured(const Polygon* p);
// Fills the visible list in its order, as renderShading says.
void DrawVisiblePolygons();
// Flat fill in p->color; writes the tables' X columns, so it invalidates
// the textured fill's cache.
void ScanEdgeFlat(int startX, int startY, int endX, int endY);
void FillPolygonFlat(const Polygon* p);

// The stages from TransformScene to DrawVisiblePolygons one after the
// other, each over the whole scene: what RenderFrame's own path matches.
void RenderFrameStages();
