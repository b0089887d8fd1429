// Indexed PNG writer over libpng, writing through a temporary file.
#include "formats/png_write.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool WritePngFile(FILE* file, const uint8_t* pixels, int width, int height, const uint8_t* levels6) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].red = WidenLevel(levels6[i * 3] & 63);
    colours[i].green = WidenLevel(levels6[i * 3 + 1] & 63);
    colours[i].blue = WidenLevel(levels6[i * 3 + 2] & 63);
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

}  // namespace

bool WriteIndexedPng(const char* path, const uint8_t* pixels, int width, int height, const uint8_t* levels6,
                     char* error, int errorSize) {
  std::string temp = std::string(path) + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: cannot write: %s", path, std::strerror(errno));
    return false;
  }
  bool ok = WritePngFile(file, pixels, width, height, levels6);
  ok = (std::fclose(file) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path) != 0) {
    int saved = errno;
    std::remove(temp.c_str());
    std::snprintf(error, static_cast<size_t>(errorSize), "%s: cannot write PNG%s%s", path, saved ? ": " : "",
                  saved ? std::strerror(saved) : "");
    return false;
  }
  return true;
}
