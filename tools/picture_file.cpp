/*
 * Reads the whole file into memory, decodes it there and copies the pixels out, each failing step
 * returning false with a reason before rgba is touched.
 */
#include "tools/picture_file.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstring>

#include "files/input.h"
#include "files/temporaries.h"

// A PNG cut short names a chunk type of zero bytes: its reason reads empty.
std::string PictureFailureReason() {
  const char* reason = stbi_failure_reason();
  // An empty reason starts with its terminating zero, which is below ' ', so it gets these words
  // too.
  if (!reason || reason[0] < ' ' || reason[0] > '~') return "the data is cut short or damaged";
  if (std::strcmp(reason, "outofdata") == 0) return "the data is cut short";
  return reason;
}

bool LoadPictureFile(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height,
                     std::string* error) {
  std::vector<uint8_t> bytes;
  char reason[OUTPUT_PATH_SIZE + 256];
  if (!ReadInputFile(path.c_str(), &bytes, reason, sizeof reason)) {
    *error = reason;
    return false;
  }
  // The decoder takes its length as an int, so the cast below needs this bound.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    *error = path + ": cannot read as a picture: larger than 2 GiB";
    return false;
  }
  int channels = 0;
  stbi_uc* loaded =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), width, height, &channels, 4);
  if (!loaded) {
    *error = path + ": cannot read as a picture: " + PictureFailureReason();
    return false;
  }
  // Four channels were requested whatever the file holds, so 320 x 200 gives 256000 bytes;
  // widening first keeps the product from overflowing int.
  rgba->assign(loaded, loaded + static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
  stbi_image_free(loaded);
  return true;
}
