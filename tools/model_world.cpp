/*
 * Turns converted mesh parts into a checked world and its files in memory. Every part gives one
 * object entry and one encoded file under the same name, so the world text and the file list stay
 * in step.
 */
#include "tools/model_world.h"

#include "formats/object_file.h"
#include "tools/framing.h"

bool MakeWorldFiles(const std::vector<MeshPart>& parts, const MeshReport& report, double azimuth,
                    double elevation, const std::vector<uint8_t>& raw, const std::vector<uint8_t>& pal,
                    std::vector<NamedFile>* files, World* world, std::string* error) {
  world->focus = {0, 0, 0};
  world->camera = FrameSphere(world->focus, report.radius, azimuth, elevation);
  world->objects.clear();
  files->clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = parts.size() == 1 ? "model.zaf" : "model_" + std::to_string(i) + ".zaf";
    world->objects.push_back({name, {0, 0, 0}, {0, 0, 0}});
    files->push_back({name, EncodeObjectFile(parts[i].object)});
  }
  // Checked before the text is made, so a refused world leaves files holding just the object
  // files.
  if (!CheckWorld(*world, error)) return false;
  std::string text = FormatWorld(*world);
  files->push_back({"world.wdb", {text.begin(), text.end()}});
  files->push_back({"bitmap.raw", raw});
  files->push_back({"bitmap.pal", pal});
  return true;
}
