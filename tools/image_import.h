// Picture import: any picture stb_image reads (PNG, JPEG, BMP, TGA and
// more), fitted to 320 x 200 and reduced to the 253 free palette entries by
// libimagequant. Entries 0, 3 and 15 keep black, cyan and white.
//
// Or, for a model's packed pictures, a 320 x 200 picture reduced into a
// range of free entries of a given palette whose other entries stay as they
// are (the shade ramps and the reserved entries): its pixels take the
// nearest of the kept and the chosen colours, and fully transparent pixels
// are not part of it (they take entry 0 and choose nothing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bitmap_format.h"

enum class Fit {
  Crop,       // fill the frame, cutting the longer side
  Letterbox,  // show the whole picture, black bars on the shorter side
  Stretch,    // fill the frame, changing the aspect ratio
};

struct ImageOptions {
  Fit fit = Fit::Crop;
  // Fit the picture to the 160 x 100 top-left quarter, the part that the
  // triangles show, and repeat it over the other three quarters.
  bool tile = false;
  bool dither = false;
};

struct Bitmap {
  std::vector<uint8_t> pixels;                 // 320 x 200 palette indices
  std::array<uint8_t, PALETTE_BYTES> palette;  // 6-bit levels
  int sourceWidth = 0, sourceHeight = 0;
  int colours = 0;  // palette entries the picture uses, reserved ones not counted
};

// Reads and converts the picture at path. On failure returns false with
// "path: reason".
bool ImportImage(const std::string& path, const ImageOptions& options, Bitmap* bitmap, std::string* error);

struct FixedPaletteOptions {
  std::array<uint8_t, PALETTE_BYTES> palette{};  // 6-bit levels; the free entries' values are ignored
  int firstFree = 0, lastFree = -1;              // the entries to choose, inclusive; 0, 3, 15 outside
  bool dither = false;
};

// Reads the 320 x 200 picture at path and reduces it into the free entries
// of options.palette. On failure returns false with "path: reason".
bool QuantiseIntoFreeEntries(const std::string& path, const FixedPaletteOptions& options, Bitmap* bitmap,
                             std::string* error);
