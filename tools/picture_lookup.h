// Finding the picture a material names. Models carry the paths of the
// machine they were made on ("D:\art\wood.JPG", "\..\maps\Wood.jpg") or a
// placeholder where their format keeps the skin apart ("$texture_dummy.bmp"
// in an MD2 model), so a name not found as written is looked for, in this
// order, among regular files inside the read scope (tools/safe_io.h):
//   1. as named, from the model's folder (or as an absolute path);
//   2. as named with its folders and name in any case;
//   3. its name in any case in the model's folder;
//   4. its name in any case beside the path it names;
//   5. for a path of another machine (a drive letter, or absolute), its
//      last folders and name in any case from one or two folders above the
//      model's;
//   6. for the formats whose skins go beside the model (MD2, MD3, MDC,
//      MDL), a picture named after the model ("tank.md2": tank.png,
//      tank2.bmp, ...).
// Backslashes count as slashes; a name starting with one is taken from the
// model's folder.
#pragma once

#include <string>
#include <vector>

#include "tools/safe_io.h"

struct FoundPicture {
  std::string path;    // the file read
  std::string reason;  // why that file, when not as named ("its name, in the model's folder"); else empty
};

// Reads the picture name that the model of scope names. True with its
// bytes and where it was found; false with why not: the refusal of the
// first candidate that exists outside the scope, else the reader's reason
// for the name as written.
bool ReadNamedPicture(const ReadScope& scope, const std::string& name, std::vector<uint8_t>* bytes,
                      FoundPicture* found, std::string* problem);
