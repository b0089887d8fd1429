// The frame pipeline's API: what the rest of the viewer calls to draw.
// The stages themselves are in render/stages.h and the rest of the frame
// state (the visible list, the edge tables) in render/frame_state.h, for
// render/, its tests and the benchmarks.
//
// Conventions: camera space has x right, y down, z away; the near plane is
// z = NEAR_Z; the view axis lands on column 160, row 100. A polygon covers
// the rows from its top corner's row to the row above its bottom corner's
// row and, in each row, the columns from the left crossing up to (not
// including) the right crossing. The rasterizers write backBuffer only
// inside the clip window, and read only inside the 64000-byte texture.
#pragma once

#include <cstdint>

#include "formats/bitmap_format.h"
#include "render/view.h"
#include "scene/scene.h"
#include "video/framebuffer.h"

constexpr int TEXTURE_BYTES = IMAGE_BYTES;  // 320 x 200 texels, as bitmap.raw holds them
static_assert(TEXTURE_BYTES == IMAGE_WIDTH * IMAGE_HEIGHT);

// The texture every polygon points at: texel (u, v) at v * 320 + u. Start-up
// reads bitmap.raw into it.
extern uint8_t texture[TEXTURE_BYTES];

// Sizes the visible list and the sort's scratch list for the loaded world,
// then resets the render state (so set renderShading after it). Call once
// after loading; false when memory runs out.
bool ReserveFrameTables();

// Empties the visible list, forgets what the textured fill knows of the edge
// tables (so the next fill rewrites every window row) and sets the shading
// back to textured.
void ResetRenderState();

// How the fill step draws each listed polygon: TEXTURED with its texture
// mapping (the default), FLAT in its own colour byte with the flat fill,
// LIT with its texture mapping through the light table (below), under a
// light that stays with the camera. Every other stage, and the status
// lines, are the same in all three.
enum class RenderShading { TEXTURED, FLAT, LIT };
extern RenderShading renderShading;

// The lit mode's light table: row L (0..LIGHT_LEVELS - 1) gives, for each
// palette entry, the entry nearest its colour at L / (LIGHT_LEVELS - 1) of
// its brightness. 32 levels: steps of about 3% of full light, finer than
// a 6-bit DAC shows on most ramps, in an 8 KB table that stays in the
// first-level cache beside the texture.
constexpr int LIGHT_LEVELS = 32;
// Builds the table from a palette block (768 bytes, 6-bit levels). Call
// after loading the palette; until then every row is the identity.
void BuildLightTable(const uint8_t* palette);
// Every row back to the identity (tests).
void ResetLightTable();
// Lit fills dither between the two light levels round each pixel's light
// (an ordered 4 x 4 pattern fixed to the screen) instead of taking the
// level below it. Off by default; ResetRenderState turns it off.
extern bool lightDither;

// Frame threads: the thread that calls RenderFrame (the platform's) and up
// to MAX_FRAME_THREADS - 1 workers that share each frame's work. Every
// frame is the same for any count.
constexpr int MAX_FRAME_THREADS = 64;
// Starts count - 1 workers (count clamped to 1..MAX_FRAME_THREADS), each
// with every signal blocked, stopping any started before; returns the count
// now in use (1 when no worker could be started, or in a build without
// threads). Call between frames only.
int StartFrameWorkers(int count);
// Stops and joins the workers; frames then run on the calling thread alone.
void StopFrameWorkers();
// Threads that share a frame, the calling one included.
int FrameThreadCount();

// Frees what ReserveFrameTables reserved (the engine's close).
void ReleaseFrameTables();

// When set, RenderFrame copies each frame's image here (FRAME_BYTES palette
// indices) after DrawFrame, before the status lines: the picture of a frame
// without them. Null (the default): no copy.
extern uint8_t* renderSceneCopy;

// One whole frame from the scene state to the display: DrawFrame,
// DrawStatusLines, PresentBackBuffer, EndFrame.
void RenderFrame();
// The frame's image alone: the back buffer cleared, the matrices, and the
// scene drawn into it (by the fast path, or the stages when the world has
// outgrown its tables); the polygons drawn are counted until EndFrame.
void DrawFrame();
// The three status lines into the back buffer: "polygons=N" (cyan) at the
// top, "camera pos = X,Y,Z" and "focus pos = X,Y,Z" (white) at rows 182 and
// 190, in whole world units.
void DrawStatusLines();
// Forgets the frame's polygon count.
void EndFrame();
