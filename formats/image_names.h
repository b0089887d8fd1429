// Image file names: which extensions name image formats, so that an output
// writing one format is never named as another ("x.jpg" holding a PNG).
// Shared by the viewer's options and the tools'.
#pragma once

#include <string>

// The extension of the last component of path, lower case, with its dot
// (".png"); empty when there is none (a leading dot starts no extension).
std::string FileExtension(const std::string& path);

// Empty when name suits an output of format (its extension with the dot,
// ".png"): it ends in format or in no image format's extension. Otherwise
// the reason, naming the fix: "x.jpg" names a .jpg file, but WHAT: name it
// x.png (what: "the preview is a PNG").
std::string OtherImageFormatName(const std::string& name, const char* format, const char* what);
