// Model reading through assimp: every mesh of the scene placed by its node
// transforms and triangulated, with its texture coordinates, its material's
// colour and picture (embedded in the file or a file beside it, decoded by
// stb_image), and the up axis the file declares: the neutral model that the
// conversion (tools/convert/) takes.
#pragma once

#include <string>
#include <vector>

#include "tools/convert/model.h"

struct ReadOptions {
  const char* tool = "";      // the program, for a message that ends it ("makeworld")
  bool withPictures = false;  // read the pictures the materials name
  bool allowOutside = false;  // read the files it names outside its folder (tools/safe_io.h)
};

// Reads the model at path, on the import stack (tools/import_stack.h).
// Pictures are read only when withPictures is set; one that cannot be read
// keeps its name and the reason in the model. notes gets a line for each
// other file the model names that could not be read ("PATH: reason"). On
// failure returns false with "path: reason".
bool ReadModel(const std::string& path, const ReadOptions& options, Model* model,
               std::vector<std::string>* notes, std::string* error);
