// Where makeworld puts a world and how it tells the user to view it.
#pragma once

#include <string>
#include <vector>

// The folder for a world made from model without -o: the model's name
// without its folder and extension ("models/box.obj" gives "box"), here.
std::string DefaultWorldFolder(const std::string& model);

// The refusal of a folder that already holds a world.
std::string HoldsAWorld(const std::string& folder);

// The refusal of a folder that holds files of the given names (the files a
// world would replace there; HoldsAWorld's when world.wdb is one), or ""
// when it holds none of them.
std::string HoldsWorldFiles(const std::string& folder, const std::vector<std::string>& names);

// How to run the viewer from the current folder: "viewer" when that name on
// the PATH is the viewer beside this program (or none is found there), else
// that viewer's own path (relative when it lies below the current folder).
// programFolder ends in '/'.
std::string ViewerCommand(const std::string& programFolder);
