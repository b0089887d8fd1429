/*
 * Builds a model's texture by planning it, having a separate program choose the free palette
 * entries, and finishing it with that choice. The data passes through files in a scratch folder:
 * the atlas and the fixed palette go out, bitmap.raw and bitmap.pal come back.
 */
#include "tools/palette_step.h"

#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "files/input.h"
#include "files/output.h"
#include "tools/subprocess.h"

namespace {

// Appending keeps the bytes in order however many pieces the encoder hands over; context must be
// the vector that receives them.
void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(),
                                                      bytes, bytes + size);
}

}  // namespace

bool ChoosePaletteWithImg2bitmap(const TexturePlan& plan, bool dither, PaletteChoice* choice,
                                 std::string* error) {
  const std::string program = FindImg2bitmap(error);
  if (program.empty()) return false;
  Scratch scratch;
  if (!scratch.Create(error)) return false;
  // Each name is added only after the one before it succeeded, so an empty pal stands for a
  // failure at any of the four steps.
  std::string atlas = scratch.Add("atlas.png", error), fixed, raw, pal;
  if (!atlas.empty()) fixed = scratch.Add("fixed.pal", error);
  if (!fixed.empty()) raw = scratch.Add("bitmap.raw", error);
  if (!raw.empty()) pal = scratch.Add("bitmap.pal", error);
  if (pal.empty()) return false;
  std::vector<uint8_t> png;
  if (stbi_write_png_to_func(AppendBytes, &png, IMAGE_WIDTH, IMAGE_HEIGHT, 4, plan.atlas.data(),
                             IMAGE_WIDTH * 4) == 0) {
    *error = atlas + ": cannot encode the PNG";
    return false;
  }
  if (!WriteFileAtomic(atlas, png.data(), png.size(), error) ||
      !WriteFileAtomic(fixed, plan.palette.data(), plan.palette.size(), error))
    return false;
  std::vector<std::string> args = {
      program, atlas,        "--fixed-palette",
      fixed,   "--free",     std::to_string(plan.firstFree) + ".." + std::to_string(plan.lastFree),
      "-o",    scratch.path, "--quiet"};
  if (dither) args.push_back("--dither");
  if (!RunProgram(args, false, error)) {
    // It said why on standard error, unless it could not be started.
    if (*error == program + ": failed") *error = "the model's pictures: the image importer failed";
    return false;
  }
  std::vector<uint8_t> palette;
  if (!ReadInputFile(raw, &choice->pixels, error) || !ReadInputFile(pal, &palette, error)) return false;
  // The copy below takes exactly PALETTE_BYTES, so a shorter palette must stop here.
  // choice->pixels has already been replaced by then.
  if (choice->pixels.size() != static_cast<size_t>(IMAGE_BYTES) || palette.size() != PALETTE_BYTES) {
    *error = program + ": wrote a texture or palette of the wrong size";
    return false;
  }
  std::memcpy(choice->palette.data(), palette.data(), PALETTE_BYTES);
  return true;
}

bool MakeModelTexture(const Model& model, const MeshOptions& options, bool dither,
                      std::vector<MeshPart>* parts, TexturePlan* plan, PaletteChoice* choice,
                      WorldTexture* texture, std::string* error) {
  if (!PlanTexture(model, *parts, options, plan, error)) return false;
  // Both ends count: 10 to 10 is one free entry, while firstFree 10 with lastFree 9 leaves none,
  // and choice then reaches FinishTexture as the caller passed it.
  if (plan->lastFree >= plan->firstFree && !ChoosePaletteWithImg2bitmap(*plan, dither, choice, error))
    return false;
  FinishTexture(*plan, *choice, parts, texture);
  return true;
}
