// The object names of a world file for the page, read by the same decoder
// the viewer loads worlds with (formats/world_file.h): the page fetches the
// object files a world on the site names, and counts the objects its touch
// buttons select, as the viewer will read them.
#include <emscripten.h>

#include <cstddef>
#include <string>

#include "formats/world_file.h"

// text: size bytes of a world file, a NUL after them. Returns "COUNT\n"
// (the declared object count, 0 when the camera or count line does not
// decode) followed by "NAME\n" for each object line that decodes, up to the
// first that does not (the viewer stops loading there). The text stays
// valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebWorldObjectNames(const char* text, size_t size) {
  static std::string names;
  char error[256];
  WorldDecoder d;
  StartWorldText(&d, "world.wdb", text, size, error, sizeof error);
  WorldCamera camera;
  int count = 0;
  if (!DecodeWorldCamera(&d, &camera) || !DecodeWorldCount(&d, &count)) count = 0;
  names = std::to_string(count) + "\n";
  WorldEntry entry;
  for (int i = 0; i < count && DecodeWorldObject(&d, i, &entry); ++i) names.append(entry.name).append("\n");
  return names.c_str();
}
