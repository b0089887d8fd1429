// mesh2zaf: converts a model that assimp reads (OBJ, STL, PLY, glTF/GLB,
// 3DS, FBX, Collada and more) into the viewer's object file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "files/output.h"
#include "tools/cli.h"
#include "tools/convert/convert.h"
#include "tools/convert/texture.h"
#include "tools/framing.h"
#include "tools/memory_bound.h"
#include "tools/model_read.h"
#include "tools/palette_step.h"
#include "tools/subprocess.h"

namespace {

// "out/model.zaf" and 2 give "out/model_2.zaf".
std::string PartPath(const std::string& path, size_t index) {
  // Only a dot after the last slash starts an extension. "out.d/model" has its dot in the folder's
  // name, so the stem is the whole path and the result for index 2 is "out.d/model_2.zaf".
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  std::string stem =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
  // The given extension is kept, whatever it is; ".zaf" is added only when the path has none.
  std::string ext = stem.size() < path.size() ? path.substr(stem.size()) : ".zaf";
  return stem + "_" + std::to_string(index) + ext;
}

// "dir/model.obj" gives "model.zaf".
std::string DefaultOutput(const std::string& input) {
  // The folder is dropped, so the file lands in the current directory and not beside the model.
  size_t slash = input.find_last_of('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  // Only the last extension goes: "a.b.obj" gives "a.b.zaf". A dot at the very start belongs to
  // the name, so ".obj" gives ".obj.zaf" and not a bare ".zaf".
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name + ".zaf";
}

void Report(const std::string& path, const ObjectFile& object) {
  std::printf("mesh2zaf: wrote %s: %zu vertices, %zu triangles\n", Shown(path).c_str(),
              object.vertices.size(), object.triangles.size());
}

// Returns the exit status. The model is read, built and, with --texture, given its texture before
// any folder or output file is made, so a model that fails in those steps leaves no outputs to
// undo. The files are then staged in one OutputSet and committed together, and the report on
// standard output follows only after the commit.
int Run(int argc, char** argv) {
  CLI::App app{
      "Converts a model (any format assimp reads: OBJ, STL, PLY, glTF/GLB, 3DS, FBX, Collada, ...) into an\n"
      "object file for the viewer. All meshes are merged into one object unless --split is given. The\n"
      "model keeps the up axis its file declares (y when it declares none; see --up) and its front (+z)\n"
      "faces a camera on the world's -z side. Closed parts are wound to show their outside. Each\n"
      "triangle's colour byte is a shade of its face against a light from above, in front and to the left,\n"
      "in the ramp of its material's hue in makeworld's palette (see --shade-ramp, --color). With --texture\n"
      "the model's own pictures are packed into a texture and palette written beside it, and the object\n"
      "file carries each triangle's texture coordinates in it."};
  StartToolApp(&app, "mesh2zaf");
  std::string input, output, textureFolder;
  bool dither = false, allowOutside = false;
  MeshOptions options;
  std::string up;
  std::vector<int> ramp;
  app.add_option("MODEL", input, "Model file to read")
      ->required()
      ->type_name("")
      ->check(Names("a model file"));
  app.add_option("-o,--output", output, "Object file to write (default: the model's name with .zaf, here)")
      ->option_text("FILE")
      ->check(Names("a file"));
  app.add_flag("--split", options.split,
               "Write one object file per mesh, named OUTPUT_0.zaf, OUTPUT_1.zaf, ... in scene order");
  app.add_flag("--center", options.center, "Move the centre of the model's bounding box to the origin");
  auto* size =
      app.add_option("--size", options.size,
                     "Scale so that the longest side of the bounding box is SIZE (not with --radius)")
          ->check(PositiveNumber())
          ->option_text("SIZE");
  auto* radius =
      app.add_option("--radius", options.radius,
                     "Scale so that the farthest vertex lies RADIUS from the origin (not with --size)")
          ->check(PositiveNumber())
          ->option_text("RADIUS");
  app.add_flag("--flip", options.flip,
               "Reverse the winding of every triangle, after closed parts are wound outward (for an open "
               "model that shows its inside)");
  auto* color = app.add_option("--color", options.color, "Colour byte of every triangle, 0 to 255, unshaded")
                    ->check(WholeNumberBetween(0, 255))
                    ->option_text("N");
  // One range check serves both numbers, so it has to let 256 through for COUNT ("0 256" is the
  // whole palette). The limits on the pair are checked after parsing.
  auto* rampOption = app.add_option("--shade-ramp", ramp,
                                    "Shade every triangle into the COUNT palette entries from FIRST (darkest "
                                    "first) instead of the ramp of its hue (not with --color)")
                         ->expected(2)
                         ->check(WholeNumberBetween(0, 256))
                         ->option_text("FIRST COUNT");
  auto* textureOption =
      app.add_option(
             "--texture", textureFolder,
             "Also use the model's pictures: write the texture bitmap.raw and palette bitmap.pal they "
             "are packed into (with swatches of the shades of untextured parts) into DIR, created if "
             "missing, and the texture coordinates into the object file (not with --color or "
             "--shade-ramp)")
          ->option_text("DIR")
          ->check(Names("a folder"));
  app.add_flag("--dither", dither, "With --texture: dither the pictures' reduction to 256 colours");
  app.add_flag("--allow-outside", allowOutside,
               "Also read the files the model names outside its own folder and the folders below it (never "
               "/proc, /sys or /dev)");
  app.add_option("--up", up, "The model's up axis: x, y, z, -x, -y or -z (default: the file's own, else y)")
      ->check(CLI::Validator(UpAxisProblem, ""))
      ->option_text("AXIS");
  // A negative status means go on; zero or above ends the run here with that exit status.
  if (int status = ParseToolArguments(&app, "mesh2zaf", argc, argv); status >= 0) return status;
  // Options that exclude each other.
  const std::pair<CLI::Option*, CLI::Option*> exclusive[] = {
      {size, radius}, {rampOption, color}, {textureOption, color}, {textureOption, rampOption}};
  // count() tells whether the option was on the command line, so the test does not depend on the
  // values given.
  for (const auto& [a, b] : exclusive)
    if (a->count() > 0 && b->count() > 0)
      return UsageError("mesh2zaf",
                        a->get_name() + " and " + b->get_name() + " exclude each other; give one");
  if (!ramp.empty()) {
    // FIRST + COUNT is one past the last entry, so 256 is allowed: "200 56" ends at entry 255,
    // while "200 57" is refused. A COUNT of 0 must not pass, because in MeshOptions it means the
    // ramp of each hue and the option would be silently ignored.
    if (ramp[0] < 0 || ramp[0] > 255 || ramp[1] < 1 || ramp[0] + ramp[1] > 256)
      return UsageError("mesh2zaf", "--shade-ramp FIRST COUNT must give entries within 0 to 255, not " +
                                        std::to_string(ramp[0]) + " " + std::to_string(ramp[1]));
    options.ramp = {ramp[0], ramp[1]};
  }
  // Without --up, options.up stays unset, which leaves the choice to the axis the file declares.
  if (!up.empty()) {
    UpAxis axis;
    // The result needs no test: UpAxisProblem has already checked the text during parsing. axis
    // has no value before this call.
    ParseUpAxis(up, &axis);
    options.up = axis;
  }
  // With --split this name is only the base: "dir/model.obj" then gives "model_0.zaf",
  // "model_1.zaf" and so on.
  if (output.empty()) output = DefaultOutput(input);
  options.textures = !textureFolder.empty();
  // Installed before the watchdog thread starts and before the first output is staged, so no later
  // step runs without it.
  InstallSignalHandler();
  Model model;
  std::vector<MeshPart> parts;
  MeshReport report;
  std::string error;
  // Must come before ReadModel, whose memory use it bounds. The watchdog keeps running through the
  // later steps too, and past the bound it ends the process itself, without returning here. With 8
  // GiB of memory the bound is 2 GiB; from 16 GiB up it stays at 4 GiB.
  if (!StartMemoryBound("mesh2zaf", input, &error)) {
    std::fprintf(stderr, "mesh2zaf: %s\n", Shown(error).c_str());
    return 1;
  }
  ReadOptions reading;
  reading.tool = "mesh2zaf";
  // Without --texture the materials are read for their colours alone and no picture is looked up
  // or decoded.
  reading.withPictures = options.textures;
  reading.allowOutside = allowOutside;
  std::vector<std::string> notes;
  if (!ReadModel(input, reading, &model, &notes, &error)) {
    std::fprintf(stderr, "mesh2zaf: %s\n", Shown(error).c_str());
    return 1;
  }
  // Notes name files that were refused although the import succeeded, so they go to standard error
  // and the run continues.
  for (const std::string& note : notes) std::fprintf(stderr, "mesh2zaf: %s\n", Shown(note).c_str());
  if (!BuildParts(model, options, &parts, &report, &error)) {
    std::fprintf(stderr, "mesh2zaf: %s: %s\n", Shown(input).c_str(), Shown(error).c_str());
    return 1;
  }
  TexturePlan plan;
  PaletteChoice choice;
  WorldTexture texture;
  if (options.textures) {
    // Takes the parts by pointer, so it has to run after BuildParts has filled them and before
    // they are encoded below.
    if (!MakeModelTexture(model, options, dither, &parts, &plan, &choice, &texture, &error)) {
      std::fprintf(stderr, "mesh2zaf: %s: %s\n", Shown(input).c_str(), Shown(error).c_str());
      return 1;
    }
    for (const std::string& line : DescribePictures(model, plan, report))
      std::fprintf(stderr, "mesh2zaf: %s\n", Shown(line).c_str());
  }
  // A texture folder made here is removed again if the run fails or is interrupted.
  int createdSlot = -1;
  char reason[OUTPUT_PATH_SIZE + 128];
  if (options.textures && !CreateOutputFolder(textureFolder.c_str(), &createdSlot, reason, sizeof reason)) {
    std::fprintf(stderr, "mesh2zaf: %s\n", Shown(reason).c_str());
    return 1;
  }
  OutputSet out;
  // Drops the staged files before the folder, since a folder that still holds files cannot simply
  // be removed. Returns 1 so that a caller can report and leave in one statement.
  auto failed = [&](const std::string& message) {
    DiscardOutput(&out);
    if (options.textures) RemoveCreatedFolder(textureFolder.c_str(), &createdSlot);
    std::fprintf(stderr, "mesh2zaf: %s\n", Shown(message).c_str());
    return 1;
  };
  if (options.textures && (!StageFile(&out, textureFolder + "/bitmap.raw", texture.pixels.data(),
                                      texture.pixels.size(), &error) ||
                           !StageFile(&out, textureFolder + "/bitmap.pal", texture.palette.data(),
                                      texture.palette.size(), &error)))
    return failed(error);
  std::vector<std::string> paths;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Kept for the report after the commit: paths[i] belongs to parts[i]. With --split even a
    // single part gets its number.
    paths.push_back(options.split ? PartPath(output, i) : output);
    std::vector<uint8_t> bytes = EncodeObjectFile(parts[i].object);
    if (!StageFile(&out, paths.back(), bytes.data(), bytes.size(), &error)) return failed(error);
  }
  if (!CommitOutput(&out, &error)) return failed(error);
  // Only after the commit is the folder meant to stay. Giving up its slot earlier would leave it
  // behind if a later step failed. Without --texture the slot is still -1 here.
  ForgetTemporary(createdSlot);
  size_t triangles = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    Report(paths[i], parts[i].object);
    // Summed over all parts for the frame rate note: with --split, two files of 3500 triangles
    // each make 7000 and bring it up.
    triangles += parts[i].object.triangles.size();
  }
  if (options.textures)
    std::printf(
        "mesh2zaf: wrote %s/bitmap.raw and %s/bitmap.pal: %zu pictures packed, swatches of the shades\n",
        Shown(textureFolder).c_str(), Shown(textureFolder).c_str(), plan.rooms.size());
  std::printf(
      "mesh2zaf: bounds (world axes, x right, y up, z away): x %.4g..%.4g, y %.4g..%.4g, z %.4g..%.4g; "
      "farthest vertex %.4g from the origin; scale %.6g\n",
      report.min[0], report.max[0], report.min[1], report.max[1], report.min[2], report.max[2], report.radius,
      report.scale);
  std::printf("mesh2zaf: up axis %s: %s\n", UpAxisName(report.up), Shown(report.upReason).c_str());
  if (report.closedParts > 0)
    std::printf("mesh2zaf: closed parts: %d, turned outward: %d\n", report.closedParts, report.flippedParts);
  if (report.droppedTriangles > 0)
    std::printf("mesh2zaf: left out %d triangles with two corners at the same point\n",
                report.droppedTriangles);
  if (report.emptyParts > 0)
    std::printf("mesh2zaf: left out %d meshes without triangles\n", report.emptyParts);
  if (report.radius < 1.0)
    std::printf(
        "mesh2zaf: note: the model is under one unit across; the camera stays 256 units away, so "
        "consider --radius\n");
  if (triangles > 6000)
    std::printf(
        "mesh2zaf: note: %zu triangles; the viewer handles every one each frame, so expect a low frame "
        "rate\n",
        triangles);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool("mesh2zaf", Run, argc, argv); }
