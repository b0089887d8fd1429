// Start-up and shutdown of the viewer, and the image files it reads.
//
// bitmap.raw: 64000 palette indices, 320 x 200, top row first; it is the
// texture of every triangle (read into the renderer's texture, render.h)
// and the picture shown while the world starts.
// bitmap.pal: 256 entries of red, green, blue DAC levels 0..63.
#pragma once

#include <cstdint>

#include "app/options.h"
#include "formats/bitmap_format.h"
#include "render/render.h"  // texture

extern uint8_t palette[PALETTE_BYTES];  // 6-bit levels, entry i at 3i

// Row table, trig tables, the font (a brief switch to mode 0x13) and a
// cleared back buffer; the display is back in text mode.
void Init3DEngine();

// Points every triangle at the texture and gives the triangles of objects
// whose files carried no texture coordinates the corners (0, 0), (0, 100),
// (160, 100).
void SetDefaultTextureMapping();

// Frame threads for a run: the requested count (1..64), or with requested 0
// the automatic choice: one per usable CPU, but no more than the world's
// polygons keep busy, so that small worlds stay on one thread.
int ChooseFrameThreads(int requested, int usableCpus, long polygons);

// The whole run: the harness started (script, record, frame sinks), -C
// entered and the host opened, start-up from the mouse reset, the frame threads
// started, the loop, shutdown to the fps line, the threads and the harness
// stopped. Returns the exit status.
int RunViewer(const ViewerOptions& options);
