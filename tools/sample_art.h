// The project's own sample data: a posed fourteen-part figure and the
// texture and palette made for it. Everything is computed here, the same
// bytes on every run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/bitmap_format.h"
#include "formats/object_file.h"
#include "formats/world_file.h"
#include "tools/framing.h"

struct SampleImage {
  std::vector<uint8_t> pixels;                 // 320 x 200 palette indices, top row first
  std::array<uint8_t, PALETTE_BYTES> palette;  // 6-bit red, green, blue levels
};

struct SampleFigure {
  World world;                      // 14 objects, camera framing the pose
  std::vector<ObjectFile> objects;  // one per world object, same order
};

// The texture: a bevelled plate with a rivet, drawn so that the image
// triangle (0, 0), (0, 100), (160, 100) that every triangle shows is half a
// plate and a quad split along its (a, c) diagonal shows one whole plate.
SampleImage MakeSampleImage();

// The same plate drawn in the shade palette (grey plate, orange rivet), for
// worlds that carry that palette.
std::vector<uint8_t> MakeSamplePixelsForShadePalette();

// The figure: body, head and four limbs of three segments, every part a
// closed mesh wound to show its outside.
SampleFigure MakeSampleFigure();
