// The world's one texture and palette from the pictures its triangles show.
//
// Layout of the 320 x 200 texture: the pictures share rows 0..195, each
// scaled to a room of its own inside a one-texel border that repeats its
// edge pixels (a corner on the picture's far edge samples the border, never
// a neighbour); rows 196..199 hold the swatches, a 2 x 2 block for every
// colour byte an untextured triangle carries, at a place fixed by the
// index: its left column that index, its right column the part's own
// colour at full light (the top of its ramp). An untextured triangle points
// all three corners at its swatch's top-left texel, so the textured mode
// shows the same shade as the flat mode, and the lit mode, which draws such
// a triangle from the texel to the right (render/stages.h), lights the
// part's own colour instead of its shade.
//
// Palette: without pictures it is the shade palette (tools/shade.h), and
// the whole result is exact without any quantiser. With pictures, entries
// 0..15 keep the base colours, each hue that untextured triangles use keeps
// a ramp of TEXTURED_RAMP_LEVELS entries at the top of the palette, and the
// entries between (firstFree..lastFree) are left to the palette step, which
// chooses them for the pictures (natively img2bitmap --fixed-palette; a web
// page its own quantiser). In flat mode a textured triangle takes the mean
// colour of its picture under it, lit like the ramps, as the nearest entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bitmap_format.h"
#include "formats/object_file.h"
#include "tools/convert/convert.h"
#include "tools/convert/model.h"
#include "tools/shade.h"

constexpr int SWATCH_SIZE = 2;                               // texels a side
constexpr int SWATCH_ROW = IMAGE_HEIGHT - 2 * SWATCH_SIZE;   // first row of the swatches
constexpr int SWATCHES_PER_ROW = IMAGE_WIDTH / SWATCH_SIZE;  // 160: two rows of them hold 256
constexpr int ATLAS_ROWS = SWATCH_ROW;                       // rows the pictures share
constexpr int PICTURE_BORDER = 1;                            // texels round each room
constexpr int TEXTURED_RAMP_LEVELS = 16;                     // entries of a hue's ramp beside pictures
static_assert(2 * SWATCHES_PER_ROW >= PALETTE_ENTRIES, "a swatch for every palette index");

// Top-left texel of palette index's swatch.
FileTexel SwatchTexel(int index);

// A picture's place in the texture: its pixels fill x..x+width-1, y..y+height-1.
struct PictureRoom {
  int picture = -1;  // index into Model::pictures
  int x = 0, y = 0, width = 0, height = 0;
};

struct TexturePlan {
  std::vector<PictureRoom> rooms;              // one per picture that a triangle shows, in picture order
  std::array<ShadeRamp, HUE_COUNT> ramps{};    // where each hue's shades lie (count 0: not in the palette)
  bool keepColours = false;                    // untextured triangles keep the colour bytes they carry
  std::array<uint8_t, PALETTE_BYTES> palette;  // 6-bit levels; the free entries black until chosen
  int firstFree = 0, lastFree = -1;  // entries the palette step chooses; none when lastFree < firstFree
  std::vector<uint8_t> atlas;  // IMAGE_WIDTH x IMAGE_HEIGHT x 4 RGBA: the rooms with their borders opaque
                               // (alpha 255, translucent pixels blended onto black), alpha 0 elsewhere
};

// The palette step's answer for a plan with free entries.
struct PaletteChoice {
  std::array<uint8_t, PALETTE_BYTES> palette;  // 6-bit; entries outside the free range are the plan's
  std::vector<uint8_t> pixels;                 // IMAGE_BYTES: the index of every opaque atlas pixel
};

struct WorldTexture {
  std::vector<uint8_t> pixels;                 // bitmap.raw: IMAGE_BYTES palette indices
  std::array<uint8_t, PALETTE_BYTES> palette;  // bitmap.pal: 6-bit levels
};

// Plans the texture for parts (see above). False with the reason when the
// pictures do not fit even at one texel each.
bool PlanTexture(const Model& model, const std::vector<MeshPart>& parts, const MeshOptions& options,
                 TexturePlan* plan, std::string* error);

// Gives every triangle of parts its texels and its colour byte and makes
// the texture. choice is the palette step's answer, and is not read when
// the plan has no free entries.
void FinishTexture(const TexturePlan& plan, const PaletteChoice& choice, std::vector<MeshPart>* parts,
                   WorldTexture* texture);

// The palette entry nearest to a colour (linear light, 0..1) lit by a
// Lambert term as the ramps are; never a reserved entry.
uint8_t LitColourIndex(const std::array<double, 3>& linear, double lambert, const uint8_t* palette);

// The report's lines on the model's pictures, one each: its size and the
// room it got, that no triangle shows it, or that it could not be read (its
// triangles then show their shade); then how many triangles were split
// along tile edges or had their coordinates clamped.
std::vector<std::string> DescribePictures(const Model& model, const TexturePlan& plan,
                                          const MeshReport& report);
