// One frame, and the reference pipeline in order. RenderFrame draws through
// the fast path (render/fast/passes.h), which computes what
// RenderFrameStages computes; RenderFrameStages runs the stages of
// stages.h one after the other, and serves when the world has outgrown the
// fast path's tables.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "math/camera.h"
#include "render/fast/passes.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "video/font.h"

// Sizes both lists for every polygon of the world, so a world that grows later needs another call.
// The old lists are freed first; on false either pointer may be null, and ReserveFramePasses runs
// only once both allocations have succeeded.
bool ReserveFrameTables() {
  size_t total = 0;
  for (int i = 0; i < objectCount; ++i) total += static_cast<size_t>(objects[i].polygonCount);
  delete[] visiblePolygons;
  delete[] sortScratch;
  visiblePolygons = new (std::nothrow) Polygon*[total + 1];
  sortScratch = new (std::nothrow) Polygon*[total + 1];
  ResetRenderState();
  return visiblePolygons && sortScratch && ReserveFramePasses();
}

void ReleaseFrameTables() {
  delete[] visiblePolygons;
  delete[] sortScratch;
  visiblePolygons = nullptr;
  sortScratch = nullptr;
  visibleCount = 0;
  ReleaseFramePasses();
}

// Every local matrix is built before the update from the roots, and the view matrices come last
// because each multiplies a finished world matrix by the camera's.
void BuildFrameMatrices() {
  SetCameraLookAt(cameraX, cameraY, cameraZ, focusX, focusY, focusZ);
  for (int i = 0; i < objectCount; ++i) BuildLocalMatrix(&objects[i]);
  for (int r = 0; r < rootCount; ++r) UpdateWorldMatrix(&objects[rootObjects[r]]);
  for (int i = 0; i < objectCount; ++i)
    MatrixMultiply(objects[i].worldMatrix, cameraMatrix, objects[i].viewMatrix);
}

void TransformScene() {
  BuildFrameMatrices();
  for (int i = 0; i < objectCount; ++i) TransformVertices(&objects[i], objects[i].viewMatrix);
}

void ClipAndProjectScene() {
  for (int i = 0; i < objectCount; ++i) {
    Polygon* p = objects[i].polygons;
    for (int k = 0, n = objects[i].polygonCount; k < n; ++k) ClipPolygonNear(&p[k]);
  }
  for (int i = 0; i < objectCount; ++i) ProjectObject(&objects[i]);
}

// Polygons are painted in list order, so a later one overwrites an earlier one where they overlap.
void DrawVisiblePolygons() {
  if (renderShading == RenderShading::FLAT) {
    for (int i = 0; i < visibleCount; ++i) FillPolygonFlat(visiblePolygons[i]);
    return;
  }
  if (renderShading == RenderShading::LIT) {
    for (int i = 0; i < visibleCount; ++i) FillPolygonLit(visiblePolygons[i]);
    return;
  }
  for (int i = 0; i < visibleCount; ++i) FillPolygonTextured(visiblePolygons[i]);
}

void RenderFrameStages() {
  TransformScene();
  if (renderShading == RenderShading::LIT) LightScene();
  ClipAndProjectScene();
  CullBackFaces();
  SortPolygons();
  DrawVisiblePolygons();
}

void DrawFrame() {
  ClearBackBuffer();
  BuildFrameMatrices();
  // The passes read each object's viewMatrix, so the matrices must be ready here. A result of 0 is
  // a valid empty frame; -1 comes back before anything is drawn, so the stages start on a cleared
  // buffer.
  const int listed = RunFramePasses();
  if (listed >= 0) {
    // Only the count is handed over, for the status line: the passes do not fill visiblePolygons.
    visibleCount = listed;
  } else {
    RenderFrameStages();
  }
}

void DrawStatusLines() {
  uint8_t* saved = screen;
  screen = backBuffer;
  char text[80];
  // The longest text fits: 13 characters of label, three numbers of up to 11 and two commas make
  // 48 of the 80.
  std::snprintf(text, sizeof text, "polygons=%i", visibleCount);
  DrawText(0, 0, TEXT_CYAN_INDEX, text);
  std::snprintf(text, sizeof text, "camera pos = %i,%i,%i", FixedInt(cameraX), FixedInt(cameraY),
                FixedInt(cameraZ));
  DrawText(0, 182, TEXT_WHITE_INDEX, text);
  std::snprintf(text, sizeof text, "focus pos = %i,%i,%i", FixedInt(focusX), FixedInt(focusY),
                FixedInt(focusZ));
  DrawText(0, 190, TEXT_WHITE_INDEX, text);
  screen = saved;
}

void EndFrame() { visibleCount = 0; }

// When set, must point to at least FRAME_BYTES writable bytes; it receives the scene without the
// status lines.
uint8_t* renderSceneCopy = nullptr;

void RenderFrame() {
  DrawFrame();
  if (renderSceneCopy) std::memcpy(renderSceneCopy, backBuffer, FRAME_BYTES);
  DrawStatusLines();
  PresentBackBuffer();
  // Comes last because DrawStatusLines still prints visibleCount.
  EndFrame();
}
