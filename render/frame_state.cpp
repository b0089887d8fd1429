// The renderer's frame state (frame_state.h, render.h) and its reset.
#include "render/frame_state.h"

#include <cstddef>

// Holds the storage that the fills and the sort share between calls, with start values that let a
// frame be drawn before any setup call changes the shading or the lights.
uint8_t texture[TEXTURE_BYTES];
RenderShading renderShading = RenderShading::TEXTURED;
bool lightDither = false;

Polygon** visiblePolygons = nullptr;
int visibleCount = 0;
Polygon** sortScratch = nullptr;

int32_t leftX[FRAME_HEIGHT], leftU[FRAME_HEIGHT], leftV[FRAME_HEIGHT];
int32_t rightX[FRAME_HEIGHT], rightU[FRAME_HEIGHT], rightV[FRAME_HEIGHT];
int32_t leftL[FRAME_HEIGHT], rightL[FRAME_HEIGHT];

namespace {
// The remainder drops the level from the index, so entry 3 * 256 + 7 holds 7 and each level shows
// the palette unchanged.
constexpr LightTable IdentityRows() {
  LightTable rows{};
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i % PALETTE_ENTRIES);
  return rows;
}
}  // namespace

alignas(64) LightTable lightTable = IdentityRows();

void ResetLightTable() { lightTable = IdentityRows(); }

// With valid false the zero window is never compared, so the first textured fill writes all its
// window rows.
EdgeTableCache edgeTableCache = {false, 0, 0, 0, 0, 0, -1};

void InvalidateEdgeTables() { edgeTableCache.valid = false; }

// Leaves the light table, the texture and the list pointers as they are; ResetLightTable restores
// the table separately.
void ResetRenderState() {
  visibleCount = 0;
  InvalidateEdgeTables();
  renderShading = RenderShading::TEXTURED;
  lightDither = false;
}
