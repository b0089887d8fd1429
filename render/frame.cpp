#include <cstdio>

#include "math/camera.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "video/font.h"

void TransformScene() {
  SetCameraLookAt(cameraX, cameraY, cameraZ, focusX, focusY, focusZ);
  for (int i = 0; i < objectCount; ++i) BuildLocalMatrix(&objects[i]);
  for (int r = 0; r < rootCount; ++r) UpdateWorldMatrix(&objects[rootObjects[r]]);
  for (int i = 0; i < objectCount; ++i) {
    Object& obj = objects[i];
    MatrixMultiply(obj.worldMatrix, cameraMatrix, obj.viewMatrix);
    TransformVertices(&obj, obj.viewMatrix);
  }
}

void ClipAndProjectScene() {
  for (int i = 0; i < objectCount; ++i) {
    Polygon* p = objects[i].polygons;
    for (int k = 0, n = objects[i].polygonCount; k < n; ++k) ClipPolygonNear(&p[k]);
  }
  for (int i = 0; i < objectCount; ++i) ProjectObject(&objects[i]);
}

void ResetRenderState() {
  visibleCount = 0;
  InvalidateEdgeTables();
  renderShading = RenderShading::TEXTURED;
}

void RenderFrame() {
  ClearBackBuffer();
  TransformScene();
  ClipAndProjectScene();
  CullBackFaces();
  SortPolygons();
  DrawVisiblePolygons();

  uint8_t* saved = screen;
  screen = backBuffer;
  char text[80];
  std::snprintf(text, sizeof text, "polygons=%i", visibleCount);
  DrawText(0, 0, TEXT_CYAN_INDEX, text);
  std::snprintf(text, sizeof text, "camera pos = %i,%i,%i", FixedInt(cameraX), FixedInt(cameraY),
                FixedInt(cameraZ));
  DrawText(0, 182, TEXT_WHITE_INDEX, text);
  std::snprintf(text, sizeof text, "focus pos = %i,%i,%i", FixedInt(focusX), FixedInt(focusY),
                FixedInt(focusZ));
  DrawText(0, 190, TEXT_WHITE_INDEX, text);
  screen = saved;

  PresentBackBuffer();
  visibleCount = 0;
}
