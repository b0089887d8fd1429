// The pictures the image outputs save (--screenshot, the Ctrl+F5 shots, the
// frames of --gif): the presented frame as it is, or with --status off the
// scene without the status lines and the rate line (the dumps keep the
// engine's whole frame either way), scaled to the window's shape with
// --scale (formats/picture_shape.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/options.h"
#include "formats/picture_shape.h"

struct PresentedFrame;

// The shape of the run's pictures: 320x200 unless --scale was given.
extern PictureShape pictureShape;

// Sets the pictures up for a run from its options, before the sinks open.
// False with a reason when memory for the scaled picture runs out.
bool StartPictures(const ViewerOptions& options, char* error, size_t errorSize);
// Back to 320x200 pictures of the whole frame; frees the buffers.
void StopPictures();

// What a picture shows of a presented frame: the display with the rate
// line (a screenshot), or the frame before it (a GIF's frame). With
// --status off both are the bare scene.
enum class PictureOf { DISPLAY, FRAME };

// The 320 x 200 palette indices a picture of frame starts from.
const uint8_t* PictureSource(const PresentedFrame& frame, PictureOf what);

// The picture of 320 x 200 palette indices scaled to pictureShape: source
// itself when unscaled, else a buffer of this module that stays valid until
// the next call.
const uint8_t* ScaledPicture(const uint8_t* source);
