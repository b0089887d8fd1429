// Setting the engine up, written once for every caller: the viewer's
// start-up, the C front door (include/viewer/engine.h), the benchmarks and
// the tests' fixture.
//
// The world's files: world.wdb (the world database), the object files it
// names, bitmap.raw (64000 palette indices, 320 x 200, top row first: the
// texture of every triangle, read into the renderer's texture, render.h)
// and bitmap.pal (256 entries of red, green, blue DAC levels 0..63).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/input.h"
#include "formats/bitmap_format.h"
#include "render/render.h"  // texture

constexpr char WORLD_FILE[] = "world.wdb";
constexpr char TEXTURE_FILE[] = "bitmap.raw";
constexpr char PALETTE_FILE[] = "bitmap.pal";

extern uint8_t palette[PALETTE_BYTES];  // the world's levels as bitmap.pal holds them, entry i at 3i

// Row table, trig tables, the font (a brief switch to mode 0x13) and a
// cleared back buffer; the display is back in text mode.
void Init3DEngine();

// The engine's state as a fresh process has it, the tables Init3DEngine
// built kept: render state, scene (freed), camera, frame buffers.
void ResetEngine();

// Reads the first size bytes of the image or palette file name of source
// into into, the rest of size zeroed (a short file fills what it has);
// false with "PATH: reason".
bool ReadWorldImage(const InputSource& source, const char* name, uint8_t* into, size_t size, char* error,
                    size_t errorSize);

// Points every triangle at the texture and gives the triangles of objects
// whose files carried no texture coordinates the corners (0, 0), (0, 100),
// (160, 100).
void SetDefaultTextureMapping();

// The object tree and the frame tables for the loaded world (render state
// reset: set the shading after it); false when memory runs out.
bool FinishWorld();

// The whole load as the viewer's start-up makes it, without its prompt and
// display: the world and its objects (echo lines appended to *transcript),
// the texture, the palette, the default mapping, the tree and frame tables.
// The previous world is freed first. False with the reason in error.
bool LoadEngineWorld(const InputSource& source, std::string* transcript, char* error, size_t errorSize);

// Polygons of the loaded world.
long WorldPolygons();

// Frame threads for a run: the requested count (1..64), capped at the
// usable CPUs unless uncapped (more threads than CPUs only take turns), or
// with requested 0 the automatic choice: one per usable CPU, but no more
// than the world's polygons keep busy, so that small worlds stay on one
// thread.
int ChooseFrameThreads(int requested, int usableCpus, long polygons, bool uncapped);
