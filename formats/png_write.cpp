// Indexed PNG encoder over libpng, writing into a byte sink.
#include "formats/png_write.h"

#include <png.h>

#include <csetjmp>

namespace {

struct SinkState {
  ByteSink sink;
  void* context;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<SinkState*>(png_get_io_ptr(png));
  if (!state->sink(state->context, data, size)) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// libpng reports through longjmp; errors are seen through the return value.
void QuietWarning(png_structp, png_const_charp) {}
void ErrorToJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

bool EncodeIndexedPng(ByteSink sink, void* context, const uint8_t* pixels, int width, int height,
                      const uint8_t* levels6) {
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    const DacRgb c = DacColour(levels6, i);
    colours[i] = {c.red, c.green, c.blue};
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(width)));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
