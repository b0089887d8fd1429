#include "tools/picture_file.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/input.h"
#include "files/temporaries.h"

// A PNG cut short names a chunk type of zero bytes: its reason reads empty.
// Some allocations that fail leave no reason at all: a picture whose
// header reads, and whose pixels twice over cannot be allocated now, ran
// out of memory.
std::string PictureFailureReason(const uint8_t* bytes, size_t size) {
  const char* reason = stbi_failure_reason();
  if (reason && std::strcmp(reason, "outofmem") == 0) return "out of memory";
  if (reason && std::strcmp(reason, "outofdata") == 0) return "the data is cut short";
  if (reason && reason[0] >= ' ' && reason[0] <= '~') return reason;
  int w = 0, h = 0, channels = 0;
  if (size <= static_cast<size_t>(INT_MAX) &&
      stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels) != 0) {
    void* room = std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 8);
    if (!room) return "out of memory";
    std::free(room);
  }
  return "the data is cut short or damaged";
}

bool LoadPictureFile(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height,
                     std::string* error) {
  std::vector<uint8_t> bytes;
  char reason[OUTPUT_PATH_SIZE + 256];
  if (!ReadInputFile(path.c_str(), &bytes, reason, sizeof reason)) {
    *error = reason;
    return false;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    *error = path + ": cannot read as a picture: larger than 2 GiB";
    return false;
  }
  int channels = 0;
  stbi_uc* loaded =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), width, height, &channels, 4);
  if (!loaded) {
    *error = path + ": cannot read as a picture: " + PictureFailureReason(bytes.data(), bytes.size());
    return false;
  }
  rgba->assign(loaded, loaded + static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
  stbi_image_free(loaded);
  return true;
}
