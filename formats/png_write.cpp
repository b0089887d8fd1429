// Indexed and RGBA PNG encoders over libpng, writing into a byte sink.
#include "formats/png_write.h"

#include <png.h>

#include <csetjmp>

namespace {

// Handed to libpng as its io pointer, so it must outlive all writing.
struct SinkState {
  ByteSink sink;
  void* context;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<SinkState*>(png_get_io_ptr(png));
  // png_error does not return: it reaches ErrorToJump, which jumps back to the setjmp in
  // EncodeIndexedPng.
  if (!state->sink(state->context, data, size)) png_error(png, "write failed");
}

// Given explicitly because libpng's default flush would take the io pointer for a FILE.
void FlushNothing(png_structp) {}

// libpng reports through longjmp; errors are seen through the return value.
void QuietWarning(png_structp, png_const_charp) {}
// An error handler must not return to libpng, hence the jump.
void ErrorToJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Writes width x height rows of rowBytes each from pixels, in the colour
// type given; levels6 (indexed only) the palette. False when libpng or the
// sink fails.
bool EncodePng(ByteSink sink, void* context, const uint8_t* pixels, int width, int height, int colourType,
               size_t rowBytes, const uint8_t* levels6) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, QuietWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  SinkState state{sink, context};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, WriteToSink, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (levels6) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
      const DacRgb c = DacColour(levels6, i);
      colours[i] = {c.red, c.green, c.blue};
    }
    png_set_PLTE(png, info, colours, 256);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * rowBytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool EncodeIndexedPng(ByteSink sink, void* context, const uint8_t* pixels, int width, int height,
                      const uint8_t* levels6) {
  return EncodePng(sink, context, pixels, width, height, PNG_COLOR_TYPE_PALETTE, static_cast<size_t>(width),
                   levels6);
}

bool EncodeRgbaPng(ByteSink sink, void* context, const uint8_t* rgba, int width, int height) {
  return EncodePng(sink, context, rgba, width, height, PNG_COLOR_TYPE_RGBA, static_cast<size_t>(width) * 4,
                   nullptr);
}
