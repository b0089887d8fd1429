// makeworld: turns a model (and optionally a picture) into a folder the
// viewer opens: world.wdb, one object file per object (the merged model, or
// one per mesh with --split), and the texture and palette.
//
// The model's own pictures are packed into the texture and its triangles
// carry their texture coordinates; untextured parts point at swatches of
// their shade, so the textured and the flat mode show the same lit model
// (tools/convert/texture.h). With --image that one picture is the texture,
// shown as a pattern on every triangle with the default mapping.
//
// Pictures are reduced to the palette by running img2bitmap, and the six-up
// preview by running the viewer headless, both found beside this program,
// so that this program links neither libimagequant nor the engine.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/input.h"
#include "files/output.h"
#include "formats/png_write.h"
#include "formats/text_escape.h"
#include "formats/world_file.h"
#include "tools/cli.h"
#include "tools/convert/convert.h"
#include "tools/convert/texture.h"
#include "tools/framing.h"
#include "tools/memory_bound.h"
#include "tools/model_read.h"
#include "tools/model_world.h"
#include "tools/palette_step.h"
#include "tools/shade.h"
#include "tools/subprocess.h"
#include "tools/up_sheet.h"
#include "tools/world_folder.h"

namespace {

// The viewer: the one given, else beside this program (an installed tree),
// else one folder up (the build tree keeps the tools in a subfolder).
std::string FindViewer(const std::string& given, std::string* error) {
  if (!given.empty()) {
    if (access(given.c_str(), X_OK) == 0) return given;
    *error = given + ": cannot run the viewer: " + std::strerror(errno);
    return "";
  }
  std::string folder = ProgramFolder();
  for (const std::string& candidate : {folder + "viewer", folder + "../viewer"})
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  *error = "cannot find the viewer beside " + folder + "; name it with --viewer PATH";
  return "";
}

struct PictureOptions {
  std::string path, fit;
  bool tile = false, dither = false;
};

// Converts the picture with img2bitmap, found beside this program.
bool LoadPicture(const PictureOptions& picture, std::vector<uint8_t>* raw, std::vector<uint8_t>* pal,
                 std::string* error) {
  const std::string program = FindImg2bitmap(error);
  if (program.empty()) return false;
  Scratch scratch;
  if (!scratch.Create(error)) return false;
  std::string rawPath = scratch.Add("bitmap.raw", error), palPath;
  if (!rawPath.empty()) palPath = scratch.Add("bitmap.pal", error);
  if (palPath.empty()) return false;
  std::vector<std::string> args = {program, picture.path, "-o",     scratch.path,
                                   "--fit", picture.fit,  "--quiet"};
  if (picture.tile) args.push_back("--tile");
  if (picture.dither) args.push_back("--dither");
  if (!RunProgram(args, false, error)) {
    // It said why on standard error, unless it could not be started.
    if (*error == program + ": failed") *error = picture.path + ": the image importer failed";
    return false;
  }
  return ReadInputFile(rawPath, raw, error) && ReadInputFile(palPath, pal, error);
}

// Flat colours for a pattern world: every face the mean colour of the
// picture's part that the default mapping shows, lit by its Lambert term.
void ShadeByPattern(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& pal,
                    std::vector<MeshPart>* parts) {
  std::array<double, 3> sum{0, 0, 0};
  int count = 0;
  // The default mapping's triangle (0, 0), (0, 100), (160, 100): columns up to 1.6 times the row.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x * 10 <= y * 16; ++x, ++count)
      for (int c = 0; c < 3; ++c)
        sum[c] += std::pow(pal[3 * raw[static_cast<size_t>(y) * IMAGE_WIDTH + x] + c] / 63.0, 2.2);
  for (double& s : sum) s /= count;
  for (MeshPart& part : *parts)
    for (size_t t = 0; t < part.object.triangles.size(); ++t)
      part.object.triangles[t].color = LitColourIndex(sum, part.looks[t].lambert, pal.data());
}

// ---- Six-up preview sheet --------------------------------------------------

// Renders the model once per up axis with the viewer (in its flat mode for
// a world of the model's own looks, which the flat mode shows alike) and
// lays the six frames out as +x -x / +y -y / +z -z, each under its label.
bool MakePreviewSheet(const Model& model, MeshOptions options, const TexturePlan* plan,
                      const PaletteChoice& choice, double azimuth, double elevation,
                      const std::vector<uint8_t>& raw, const std::vector<uint8_t>& pal, bool flat,
                      const std::string& viewer, std::vector<uint8_t>* sheet, std::string* error) {
  *sheet = NewSheet();
  for (int k = 0; k < 6; ++k) {
    UpAxis up = ALL_UP_AXES[k];
    options.up = up;
    std::vector<MeshPart> parts;
    MeshReport report;
    std::vector<NamedFile> files;
    World world;
    if (!BuildParts(model, options, &parts, &report, error)) return false;
    if (plan) {
      WorldTexture texture;
      FinishTexture(*plan, choice, &parts, &texture);
    } else {
      ShadeByPattern(raw, pal, &parts);
    }
    if (!MakeWorldFiles(parts, report, azimuth, elevation, raw, pal, &files, &world, error)) return false;
    Scratch scratch;
    if (!scratch.Create(error)) return false;
    std::vector<std::string> paths;
    for (const NamedFile& f : files) paths.push_back(scratch.Add(f.name, error));
    std::string frames = scratch.Add("frames", error, true);
    std::string frame = scratch.Add("frames/frame-00000.raw", error);
    for (const std::string& p : paths)
      if (p.empty()) return false;
    if (frames.empty() || frame.empty()) return false;
    for (size_t i = 0; i < files.size(); ++i)
      if (!WriteFileAtomic(paths[i], files[i].bytes.data(), files[i].bytes.size(), error)) return false;
    std::vector<std::string> args = {viewer,     "-C", scratch.path, "--headless",
                                     "--frames", "1",  "--dump",     frames};
    if (flat) args.insert(args.end(), {"--shading", "flat"});
    std::vector<uint8_t> pixels;
    if (!RunProgram(args, true, error) || !ReadInputFile(frame, &pixels, error)) return false;
    if (pixels.size() != static_cast<size_t>(IMAGE_BYTES)) {
      *error = frame + ": the viewer's frame has the wrong size";
      return false;
    }
    PlaceFrame(sheet, k, pixels.data(), std::string("up ") + UpAxisName(up));
  }
  return true;
}

// The path as one shell word: as it is when it holds only plain
// characters, else in single quotes, or in the $'...' quotes that spell
// control characters out (a terminal shows them as text, a shell reads
// them back as the same bytes).
std::string ShellWord(const std::string& path) {
  bool plain = !path.empty() && path.find_first_not_of(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    "0123456789_./-+=:,@%") == std::string::npos;
  if (plain) return path;
  if (EscapeControls(path) == path) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string quoted = "$'";
  for (char c : path) quoted += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return EscapeControls(quoted) + "'";
}

bool AppendToBytes(void* bytes, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  static_cast<std::vector<uint8_t>*>(bytes)->insert(static_cast<std::vector<uint8_t>*>(bytes)->end(), p,
                                                    p + size);
  return true;
}

int Run(int argc, char** argv) {
  CLI::App app{
      "Makes a world folder the viewer opens from a model (any format mesh2zaf reads).\n"
      "The model is centred, scaled to --radius and written as object 0, the one the mouse turns (with\n"
      "--split, one object per mesh: all turn with object 0 up to the 14th); the camera frames it from the\n"
      "front, a little to the right and above. The model's own pictures (embedded, or files its materials\n"
      "name, read only from its own folder and below) are packed into the texture with one palette for them\n"
      "and the shades of the untextured parts; in the flat mode a textured face takes the mean colour of\n"
      "its picture, lit. --image puts one picture on every triangle instead, as a pattern."};
  StartToolApp(&app, "makeworld");
  std::string input, folder, preview, viewer, up;
  PictureOptions picture;
  picture.fit = "crop";
  double radius = 200;
  bool keepSize = false, flip = false, split = false, force = false, allowOutside = false;
  double azimuth = DEFAULT_AZIMUTH, elevation = DEFAULT_ELEVATION;
  app.add_option("MODEL", input, "Model file to read (OBJ, STL, PLY, glTF, 3DS, FBX, Collada, ...)")
      ->required()
      ->type_name("")
      ->check(Names("a model file"));
  auto* output = app.add_option("-o,--output", folder,
                                "World folder to write, created with its parents if missing (default: the "
                                "model's name without its extension, here)")
                     ->option_text("DIR")
                     ->check(Names("a folder"));
  app.add_flag("--force", force, "Replace the files of the folder that the world would replace");
  app.add_flag("--allow-outside", allowOutside,
               "Also read the files the model names outside its own folder and the folders below it (never "
               "/proc, /sys or /dev)");
  app.add_option("--image", picture.path,
                 "A picture shown on every triangle as a pattern (the default mapping), instead of the "
                 "model's own textures")
      ->option_text("FILE")
      ->check(Names("a picture file"));
  auto* radiusOption =
      app.add_option("--radius", radius, "Scale the model to this radius, 1 to 6000 (default 200)")
          ->check(NumberBetween(1, MAX_MODEL_RADIUS))
          ->option_text("R");
  auto* keepSizeOption = app.add_flag("--keep-size", keepSize,
                                      "Keep the model's own units instead of scaling it (not with --radius)");
  app.add_flag("--split", split, "One object per mesh instead of one merged object");
  app.add_flag("--flip", flip, "Reverse the winding of every triangle");
  app.add_option("--up", up, "The model's up axis: x, y, z, -x, -y or -z (default: the file's own, else y)")
      ->check(CLI::Validator(UpAxisProblem, ""))
      ->option_text("AXIS");
  auto* previewOption = app.add_option("--preview-ups", preview,
                                       "Write a PNG of the model seen with each of the six up axes (runs the "
                                       "viewer headless six times)")
                            ->option_text("FILE.png")
                            ->check(ImageName(".png", "the preview is a PNG"));
  app.add_option("--viewer", viewer, "The viewer for --preview-ups (default: beside this program)")
      ->option_text("PATH")
      ->check(Names("the viewer"));
  app.add_option("--azimuth", azimuth,
                 "Camera direction in degrees right of straight in front, -360 to 360 (default 30)")
      ->check(NumberBetween(-360, 360))
      ->option_text("DEGREES");
  app.add_option("--elevation", elevation, "Camera direction in degrees above level, -80 to 80 (default 15)")
      ->check(NumberBetween(-80, 80))
      ->option_text("DEGREES");
  app.add_option("--fit", picture.fit, "Picture fit: crop, letterbox or stretch (see img2bitmap)")
      ->check(OneOf({"crop", "letterbox", "stretch"}))
      ->option_text("crop|letterbox|stretch");
  app.add_flag("--tile", picture.tile,
               "Fit the picture to the quarter the triangles show and repeat it (see img2bitmap)");
  app.add_flag("--dither", picture.dither, "Dither the pictures' reduction to 256 colours (off by default)");
  if (int status = ParseToolArguments(&app, "makeworld", argc, argv); status >= 0) return status;
  if (keepSizeOption->count() > 0 && radiusOption->count() > 0)
    return UsageError("makeworld", "--keep-size and --radius exclude each other; give one");
  // --preview-ups alone writes only the sheet.
  if (output->count() == 0 && previewOption->count() == 0) folder = DefaultWorldFolder(input);
  const bool pattern = !picture.path.empty();
  InstallSignalHandler();
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "makeworld: %s\n", Shown(message).c_str());
    return 1;
  };
  std::string error;
  if (!StartMemoryBound("makeworld", input, &error)) return fail(error);
  std::string worldPath = folder + "/world.wdb";
  if (!folder.empty() && !force && access(worldPath.c_str(), F_OK) == 0) return fail(HoldsAWorld(folder));

  MeshOptions options;
  options.center = true;
  options.radius = keepSize ? 0 : radius;
  options.flip = flip;
  options.split = split;
  options.textures = !pattern;
  if (!up.empty()) {
    UpAxis axis;
    ParseUpAxis(up, &axis);
    options.up = axis;
  }
  Model model;
  std::vector<MeshPart> parts;
  MeshReport report;
  ReadOptions reading;
  reading.tool = "makeworld";
  reading.withPictures = options.textures;
  reading.allowOutside = allowOutside;
  std::vector<std::string> notes;
  if (!ReadModel(input, reading, &model, &notes, &error)) return fail(error);
  for (const std::string& note : notes) std::fprintf(stderr, "makeworld: %s\n", Shown(note).c_str());
  if (!BuildParts(model, options, &parts, &report, &error)) return fail(input + ": " + error);
  // Every object file is written at once beside the other files of the
  // world (at most 7 more at a time, with the preview's scratch folder), all
  // removed on a signal.
  const size_t maxParts = MAX_TEMPORARIES - 7;
  if (parts.size() > maxParts)
    return fail(input + ": " + std::to_string(parts.size()) + " meshes; --split makes at most " +
                std::to_string(maxParts) + " objects (without it they are merged into one)");

  std::vector<uint8_t> raw, pal;
  TexturePlan plan;
  PaletteChoice choice;
  if (pattern) {
    if (!LoadPicture(picture, &raw, &pal, &error)) return fail(error);
    ShadeByPattern(raw, pal, &parts);
  } else {
    WorldTexture texture;
    if (!MakeModelTexture(model, options, picture.dither, &parts, &plan, &choice, &texture, &error))
      return fail(input + ": " + error);
    for (const std::string& line : DescribePictures(model, plan, report))
      std::fprintf(stderr, "makeworld: %s\n", Shown(line).c_str());
    raw = texture.pixels;
    pal.assign(texture.palette.begin(), texture.palette.end());
  }
  std::vector<NamedFile> files;
  World world;
  if (!MakeWorldFiles(parts, report, azimuth, elevation, raw, pal, &files, &world, &error))
    return fail(input + ": " + error);
  std::vector<uint8_t> sheet;
  if (!preview.empty()) {
    std::string program = FindViewer(viewer, &error);
    if (program.empty() || !MakePreviewSheet(model, options, pattern ? nullptr : &plan, choice, azimuth,
                                             elevation, raw, pal, !pattern, program, &sheet, &error))
      return fail(error);
  }

  // Without --force no file of the folder is replaced, a world or not.
  if (!folder.empty() && !force) {
    std::vector<std::string> names;
    for (const NamedFile& f : files) names.push_back(f.name);
    if (std::string held = HoldsWorldFiles(folder, names); !held.empty()) return fail(held);
  }
  // A folder made here is removed again if the run fails or is interrupted.
  int createdSlot = -1;
  char reason[OUTPUT_PATH_SIZE + 128];
  if (!folder.empty() && !CreateOutputFolder(folder.c_str(), &createdSlot, reason, sizeof reason))
    return fail(reason);
  OutputSet out;
  bool ok = true;
  // Without --force the world file's name is claimed: of several runs into
  // one folder exactly one places its world.
  for (size_t i = 0; ok && !folder.empty() && i < files.size(); ++i) {
    auto stage = !force && files[i].name == "world.wdb" ? StageClaimedFile : StageFile;
    ok = stage(&out, folder + "/" + files[i].name, files[i].bytes.data(), files[i].bytes.size(), &error);
  }
  if (ok && !preview.empty()) {
    std::vector<uint8_t> png;
    ok = EncodeIndexedPng(AppendToBytes, &png, sheet.data(), SHEET_WIDTH, SHEET_HEIGHT, pal.data());
    if (!ok) error = preview + ": cannot encode the PNG";
    ok = ok && StageFile(&out, preview, png.data(), png.size(), &error);
  }
  if (!ok || !CommitOutput(&out, &error)) {
    DiscardOutput(&out);
    RemoveCreatedFolder(folder.c_str(), &createdSlot);
    return fail(out.nameTaken ? HoldsAWorld(folder) : error);
  }
  ForgetTemporary(createdSlot);

  std::printf("makeworld: up axis %s: %s\n", UpAxisName(report.up), Shown(report.upReason).c_str());
  if (report.closedParts > 0)
    std::printf("makeworld: closed parts: %d, turned outward: %d\n", report.closedParts, report.flippedParts);
  if (!folder.empty()) {
    size_t vertices = 0, triangles = 0;
    for (const MeshPart& p : parts) {
      vertices += p.object.vertices.size();
      triangles += p.object.triangles.size();
    }
    std::printf(
        "makeworld: wrote %s: %zu object%s with %zu vertices and %zu triangles (radius %.4g, scale %.6g), "
        "camera at %.1f %.1f %.1f looking at the origin, %s\n",
        Shown(folder).c_str(), parts.size(), parts.size() == 1 ? "" : "s", vertices, triangles, report.radius,
        report.scale, world.camera[0], world.camera[1], world.camera[2],
        pattern                  ? "the picture as a pattern on every triangle"
        : plan.rooms.empty()     ? "shaded alike in the textured and flat modes"
        : plan.rooms.size() == 1 ? "the model's picture in the texture"
                                 : "the model's pictures in the texture");
    std::printf("makeworld: view it with: %s -C %s\n", ShellWord(ViewerCommand(ProgramFolder())).c_str(),
                ShellWord(folder).c_str());
  }
  if (!preview.empty())
    std::printf("makeworld: wrote %s: the model with each of the six up axes\n", Shown(preview).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool("makeworld", Run, argc, argv); }
