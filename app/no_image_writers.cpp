// The web build's stand-ins for the GIF capture and the PNG writer, which
// it leaves out (no libpng or giflib there; the page saves PNGs itself). Its
// options refuse --gif and --screenshot, so nothing here is asked to write;
// each still fails with a reason rather than pretend.
#include <cstdio>

#include "app/gif_capture.h"
#include "files/image_output.h"

bool StartGifCapture(const char* path, bool, char* error, size_t errorSize) {
  std::snprintf(error, errorSize, "%s: GIF output is not available in the web build", path);
  return false;
}

void CaptureGifFrame(const uint8_t*) {}

bool FinishGifCapture(char*, size_t) { return true; }

void DiscardGifCapture() {}

bool WriteIndexedPng(const char* path, const uint8_t*, int, int, const uint8_t*, char* error, int errorSize) {
  std::snprintf(error, static_cast<size_t>(errorSize), "%s: PNG output is not available in the web build",
                path);
  return false;
}
