// The renderer's frame state (frame_state.h, render.h) and its reset.
#include "render/frame_state.h"

// Defines the storage the render stages share; its two resets change only flags and the count,
// leaving table rows and list pointers as they are.
uint8_t texture[TEXTURE_BYTES];
RenderShading renderShading = RenderShading::TEXTURED;

Polygon** visiblePolygons = nullptr;
int visibleCount = 0;
Polygon** sortScratch = nullptr;

int32_t leftX[FRAME_HEIGHT], leftU[FRAME_HEIGHT], leftV[FRAME_HEIGHT];
int32_t rightX[FRAME_HEIGHT], rightU[FRAME_HEIGHT], rightV[FRAME_HEIGHT];
// Dirty rows 0 to -1 form an empty range.
EdgeTableCache edgeTableCache = {false, 0, 0, 0, 0, 0, -1};

// The dirty range can stay stale, because ResetEdgeTables ignores it while valid is false and then
// starts a new one.
void InvalidateEdgeTables() { edgeTableCache.valid = false; }

void ResetRenderState() {
  visibleCount = 0;
  InvalidateEdgeTables();
  renderShading = RenderShading::TEXTURED;
}
