/*
 * Compares the lower-case extension of an output name with the format being written, then with a
 * list of image extensions, and words a correction on a clash.
 */
#include "formats/image_names.h"

#include <cctype>

std::string FileExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot in a directory does not count: "a.b/c" has no extension, nor have "dir/.png" and "x.".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string OtherImageFormatName(const std::string& name, const char* format, const char* what) {
  static const char* const IMAGE_EXTENSIONS[] = {
      ".png", ".gif", ".jpg", ".jpeg", ".jpe", ".jfif", ".bmp",  ".tga",  ".tif", ".tiff", ".webp",
      ".ppm", ".pgm", ".pbm", ".pnm",  ".pcx", ".ico",  ".avif", ".heic", ".jxl", ".qoi",  ".svg"};
  const std::string extension = FileExtension(name);
  if (extension == format) return "";
  // Lower-casing keeps the length, so "x.JPG" is cut correctly to give "x.png".
  for (const char* other : IMAGE_EXTENSIONS)
    if (extension == other)
      return "\"" + name + "\" names a " + extension + " file, but " + what + ": name it " +
             name.substr(0, name.size() - extension.size()) + format;
  return "";
}
