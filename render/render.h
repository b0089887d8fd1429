// The frame pipeline's API: what the rest of the viewer calls to draw.
// The stages themselves, the visible list and the edge tables are in
// render/stages.h, for render/, its tests and the benchmarks.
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

// Sizes the visible list and the sort's scratch list for the loaded world,
// then resets the render state. Call once after loading; false when memory
// runs out.
bool ReserveFrameTables();

// Empties the visible list and forgets what the textured fill knows of the
// edge tables, so the next fill rewrites every window row.
void ResetRenderState();

// One whole frame from the scene state to the display.
void RenderFrame();
