// The fast path: RenderFrame's own way from the frame's matrices to the
// drawn back buffer, spread over the frame threads (workers.h). Internal to
// render/: RenderFrame runs it, the tests compare it with the stages.
//
// What it computes is exactly what RenderFrameStages computes (stages.h):
// the same clip, projection and culling results, the same far-to-near order
// (equal keys in scene order) and every pixel as FillPolygonTextured (or,
// with flat shading, FillPolygonFlat; lit, FillPolygonLit after LightScene)
// draws it. The passes, in order, and
// the stage each stands for:
//   vertices.cpp    TransformVertices, and ProjectObject's vertex half
//   listing.cpp     ClipPolygonNear, ProjectObject, CullBackFaces, the keys
//                   of SortPolygons
//   entry_sort.cpp  SortPolygons' order
//   bands.cpp       DrawVisiblePolygons, in row bands (band_fills.cpp)
// The polygons' clip entries and depth keys are written only for polygons
// that cross the near plane; visiblePolygons is not filled.
#pragma once

// Sizes the tables for the loaded world; false when memory runs out.
bool ReserveFramePasses();
// Frees the tables ReserveFramePasses reserved.
void ReleaseFramePasses();

// Camera-space vertices of every object from its viewMatrix, clipping,
// projection, culling, sorting and drawing into backBuffer (already
// cleared). Returns the number of listed polygons, or -1 when the world has
// outgrown the reserved tables and nothing was done.
int RunFramePasses();
