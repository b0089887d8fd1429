// The world of a converted model, as files in memory: world.wdb with the
// camera that frames the model, one object file per part, the texture and
// the palette. makeworld writes them into a folder; the thumbnailer hands
// them to the engine as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/world_file.h"
#include "tools/convert/convert.h"

// The camera's default direction: degrees right of straight in front, and
// above level.
constexpr double DEFAULT_AZIMUTH = 30;
constexpr double DEFAULT_ELEVATION = 15;

struct NamedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// world.wdb, the object files (model.zaf, or model_N.zaf for several parts),
// bitmap.raw and bitmap.pal: every part at the origin, the camera on the
// sphere of the report's radius (FrameSphere) from azimuth and elevation.
// False with the reason when the world breaks the viewer's rules.
bool MakeWorldFiles(const std::vector<MeshPart>& parts, const MeshReport& report, double azimuth,
                    double elevation, const std::vector<uint8_t>& raw, const std::vector<uint8_t>& pal,
                    std::vector<NamedFile>* files, World* world, std::string* error);
