// Where the sample world lives: beside the program in the build tree, or in
// the data folder of an installed copy, found from the program's own path so
// that any install prefix works.
#pragma once

#include <cstddef>
#include <string>

// Sets *folder to the first of <program folder>/VIEWER_SAMPLE_INSTALLED and
// <program folder>/VIEWER_SAMPLE_BUILT that holds a world.wdb. False with a
// message naming the places looked at when neither does.
bool FindSampleFolder(std::string* folder, char* error, size_t errorSize);
