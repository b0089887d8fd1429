/*
 * Picks and scales the palette indices that saved pictures are made from. StartPictures fixes the
 * shape and allocates only the buffers the options call for; the later calls take a null buffer to
 * mean that its step is off. PictureSource gives the unscaled pixels, which ScaledPicture then
 * takes. StopPictures returns everything to the unscaled state.
 */
#include "app/pictures.h"

#include <cstdio>
#include <new>

#include "app/frame_sinks.h"
#include "render/render.h"

PictureShape pictureShape;

namespace {

uint8_t* scene = nullptr;   // FRAME_BYTES: RenderFrame's copy of the bare scene (--status off)
uint8_t* scaled = nullptr;  // PictureWidth x PictureHeight indices

}  // namespace

bool StartPictures(const ViewerOptions& options, char* error, size_t errorSize) {
  StopPictures();
  const int scale = options.hostOptions.scale;
  pictureShape.scale = scale > MAX_PICTURE_SCALE ? MAX_PICTURE_SCALE : scale;
  pictureShape.squarePixels = options.hostOptions.squarePixels;
  if (!options.statusInPictures) {
    scene = new (std::nothrow) uint8_t[FRAME_BYTES]();
    renderSceneCopy = scene;
  }
  if (pictureShape.scale > 0)
    scaled = new (std::nothrow) uint8_t[static_cast<size_t>(PictureWidth(pictureShape)) *
                                        static_cast<size_t>(PictureHeight(pictureShape))];
  if ((!options.statusInPictures && !scene) || (pictureShape.scale > 0 && !scaled)) {
    // The message reads pictureShape, so it is written before StopPictures resets it.
    std::snprintf(error, errorSize, "out of memory for pictures of %dx%d", PictureWidth(pictureShape),
                  PictureHeight(pictureShape));
    StopPictures();
    return false;
  }
  return true;
}

void StopPictures() {
  // Cleared before the buffer is freed, so that renderSceneCopy never points at freed memory.
  renderSceneCopy = nullptr;
  delete[] scene;
  delete[] scaled;
  scene = scaled = nullptr;
  pictureShape = PictureShape{};
}

const uint8_t* PictureSource(const PresentedFrame& frame, PictureOf what) {
  if (scene) return scene;
  return what == PictureOf::DISPLAY ? frame.display : frame.frame;
}

const uint8_t* ScaledPicture(const uint8_t* source) {
  if (!scaled) return source;
  ScalePicture(source, pictureShape, scaled);
  return scaled;
}
