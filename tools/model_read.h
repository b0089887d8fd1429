// Model reading through assimp: every mesh of the scene placed by its node
// transforms and triangulated, with its texture coordinates, its material's
// colour and picture (embedded in the file or a file beside it, decoded by
// stb_image), and the up axis the file declares: the neutral model that the
// conversion (tools/convert/) takes.
#pragma once

#include <string>

#include "tools/convert/model.h"

// Reads the model at path. Pictures are read only when withPictures is set;
// one that cannot be read keeps its name and the reason in the model. On
// failure returns false with "path: reason".
bool ReadModel(const std::string& path, bool withPictures, Model* model, std::string* error);
