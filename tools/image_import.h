// Picture import: any picture stb_image reads (PNG, JPEG, BMP, TGA and
// more), fitted to 320 x 200 and reduced to the 253 free palette entries by
// libimagequant. Entries 0, 3 and 15 keep black, cyan and white.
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
