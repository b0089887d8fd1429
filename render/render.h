// The frame pipeline: near clipping, projection, culling and depth order,
// the textured and flat rasterizers, and RenderFrame.
//
// Conventions: camera space has x right, y down, z away; the near plane is
// z = NEAR_Z; the view axis lands on column 160, row 100. A polygon covers
// the rows from its top corner's row to the row above its bottom corner's
// row and, in each row, the columns from the left crossing up to (not
// including) the right crossing. The rasterizers write backBuffer only
// inside the clip window, and read only inside the 64000-byte texture.
#pragma once

#include <cstdint>

#include "scene/scene.h"
#include "video/framebuffer.h"

constexpr Fixed NEAR_Z = 0x1000000;  // 256.0
constexpr int SCREEN_CENTER_X = 160;
constexpr int SCREEN_CENTER_Y = 100;
constexpr Fixed PROJECTION_SCALE_X = 0x1000000;  // 256.0 pixels per unit of x/z
constexpr Fixed PROJECTION_SCALE_Y = 0xD5551D;   // ~213.3325 pixels per unit of y/z
constexpr int TEXTURE_BYTES = 64000;             // 320 x 200 texels

// Front-facing polygons of the frame, far to near once sorted. Room for
// every polygon of the world, reserved once at load.
extern Polygon** visiblePolygons;
extern int visibleCount;

// Per-row edge crossings of the polygon being filled (rows 0..199). Only
// the rasterizers write them; the textured fill rewrites just the rows that
// changed since its last reset.
extern int32_t leftX[FRAME_HEIGHT], leftU[FRAME_HEIGHT], leftV[FRAME_HEIGHT];
extern int32_t rightX[FRAME_HEIGHT], rightU[FRAME_HEIGHT], rightV[FRAME_HEIGHT];

// Sizes visiblePolygons and the sort's scratch list for the loaded world.
// Call once after loading; false when memory runs out.
bool ReserveFrameTables();

// Cuts the triangle against z = NEAR_Z into clip (0, 3 or 4 corners).
void ClipPolygonNear(Polygon* polygon);
// Screen position and depth of every clip corner of every polygon of obj.
void ProjectObject(Object* obj);
// Lists the polygons whose first three screen corners run counter-clockwise.
void CullBackFaces();
// Depth keys, then the list ordered by key, larger first; equal keys keep
// their list order.
void SortPolygons();
// The comparison the order follows: 1 when a's key is smaller, -1 when larger.
int CompareDepth(const void* a, const void* b);

void ScanEdgeTextured(int startX, int startY, int endX, int endY, int startU, int startV, int endU, int endV);
void FillPolygonTextured(const Polygon* p);
void DrawVisiblePolygons();
void ScanEdgeFlat(int startX, int startY, int endX, int endY);
void FillPolygonFlat(const Polygon* p);

// Camera matrix, local, world and view matrices, camera-space vertices:
// the frame's stages up to clipping.
void TransformScene();
// Near clipping of every triangle, then projection of every object.
void ClipAndProjectScene();
// One whole frame from the scene state to the display.
void RenderFrame();
