// The renderer's frame state, all of it defined in frame_state.cpp: the
// texture and the shading mode (declared in render.h, as start-up and the
// loop set them), the visible list with the sort's second list, and the
// per-row edge tables of the fills. Internal to render/; its tests and the
// benchmarks read it. Conventions are in render.h.
#pragma once

#include <array>
#include <cstdint>

#include "render/render.h"

// Front-facing polygons of the frame, far to near once sorted. Room for
// every polygon of the world, reserved by ReserveFrameTables.
extern Polygon** visiblePolygons;
extern int visibleCount;
// The sort's second list for its radix passes, as long as visiblePolygons.
extern Polygon** sortScratch;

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

// That cache, kept by the textured fill: the window of the last reset
// (valid false: unknown, reset every window row) and the rows written
// since, dirtyFirst..dirtyLast.
struct EdgeTableCache {
  bool valid;
  int32_t minX, minY, maxX, maxY;
  int dirtyFirst, dirtyLast;
};
extern EdgeTableCache edgeTableCache;

// The lit fill's light crossings (0..255, whole light units) beside the
// edge tables; only the lit fill writes them.
extern int32_t leftL[FRAME_HEIGHT], rightL[FRAME_HEIGHT];

// The light table (render.h): entry L * 256 + i is palette entry i at light
// level L. The identity in every row until BuildLightTable.
using LightTable = std::array<uint8_t, LIGHT_LEVELS * PALETTE_ENTRIES>;
extern LightTable lightTable;

// Makes the next textured fill rewrite every window row of the tables.
void InvalidateEdgeTables();
