// The palette step of a textured model, natively: the plan's atlas and
// fixed entries handed to img2bitmap --fixed-palette, the one program that
// links the (GPL) quantiser, found beside the running program.
#pragma once

#include <string>

#include "tools/convert/texture.h"

// Chooses the plan's free entries for its atlas (dithered when asked). On
// failure returns false with the reason.
bool ChoosePaletteWithImg2bitmap(const TexturePlan& plan, bool dither, PaletteChoice* choice,
                                 std::string* error);

// The whole texture of a converted model: plans it, runs the palette step
// when the plan has free entries, gives the triangles their texels and
// colour bytes. plan and choice stay for finishing the same model again
// (another up axis). On failure returns false with the reason.
bool MakeModelTexture(const Model& model, const MeshOptions& options, bool dither,
                      std::vector<MeshPart>* parts, TexturePlan* plan, PaletteChoice* choice,
                      WorldTexture* texture, std::string* error);
