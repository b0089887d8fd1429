// viewer-thumbnailer: a thumbnail of a model for file managers that follow
// the freedesktop thumbnail convention (the installed viewer.thumbnailer
// names it). It imports the model as makeworld does (the same conversion,
// framing and palette), renders one frame on the engine without a display,
// and writes a PNG of the 4:3 picture without the status lines, the
// background transparent, SIZE pixels on its longer side.
//
// It runs as file managers run it: no display, a clean environment, maybe a
// read-only home and a sandbox. The import keeps to the tools' memory bound
// and the whole run to a time bound; on any failure it prints one line on
// standard error, exits non-zero and leaves no output file (the file manager
// then shows its own icon).
#include <viewer/engine.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/output.h"
#include "formats/bitmap_format.h"
#include "formats/png_write.h"
#include "thumbnailer/thumbnail_image.h"
#include "tools/cli.h"
#include "tools/convert/convert.h"
#include "tools/convert/texture.h"
#include "tools/memory_bound.h"
#include "tools/model_read.h"
#include "tools/model_world.h"
#include "tools/palette_step.h"
#include "tools/subprocess.h"
#include "tools/time_bound.h"

namespace {

constexpr const char* TOOL = "viewer-thumbnailer";

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", TOOL, message.c_str());
  return 1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of input: a path as it is, or a file: URI (%u) decoded.
// False with the reason for another kind of URI or a malformed one.
bool LocalPath(const std::string& input, std::string* path, std::string* error) {
  const size_t colon = input.find("://");
  if (colon == std::string::npos || input.find('/') < colon) {
    *path = input;
    return true;
  }
  if (input.compare(0, 7, "file://") != 0) {
    *error = input + ": not a local file";
    return false;
  }
  // file://HOST/path: the host is empty or localhost.
  const size_t slash = input.find('/', 7);
  const std::string host = input.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
  if (slash == std::string::npos || (!host.empty() && host != "localhost")) {
    *error = input + ": not a local file";
    return false;
  }
  path->clear();
  for (size_t i = slash; i < input.size(); ++i) {
    if (input[i] != '%') {
      *path += input[i];
      continue;
    }
    const int high = i + 2 < input.size() ? HexDigit(input[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(input[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) {
      *error = input + ": malformed file URI";
      return false;
    }
    *path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// The model as makeworld makes its world: centred, radius 200, framed from
// the default direction, its pictures in the texture. When the pictures
// cannot be packed (no room for the palette step's scratch files in a
// sandbox, say) the model is shaded as one without pictures.
bool ImportWorld(const std::string& path, std::vector<NamedFile>* files, std::string* error) {
  Model model;
  ReadOptions reading;
  reading.tool = TOOL;
  reading.withPictures = true;  // only the files in the model's own folder
  std::vector<std::string> notes;
  if (!ReadModel(path, reading, &model, &notes, error)) return false;
  MeshOptions options;
  options.center = true;
  options.radius = 200;
  for (bool textures : {true, false}) {
    options.textures = textures;
    std::vector<MeshPart> parts;
    MeshReport report;
    if (!BuildParts(model, options, &parts, &report, error)) {
      *error = path + ": " + *error;
      return false;
    }
    TexturePlan plan;
    PaletteChoice choice;
    WorldTexture texture;
    if (!MakeModelTexture(model, options, false, &parts, &plan, &choice, &texture, error)) {
      *error = path + ": " + *error;
      if (!textures) return false;
      std::fprintf(stderr, "%s: %s; shown without its pictures\n", TOOL, error->c_str());
      continue;
    }
    World world;
    const std::vector<uint8_t> pal(texture.palette.begin(), texture.palette.end());
    if (!MakeWorldFiles(parts, report, DEFAULT_AZIMUTH, DEFAULT_ELEVATION, texture.pixels, pal, files, &world,
                        error)) {
      *error = path + ": " + *error;
      return false;
    }
    return true;
  }
  return false;
}

struct EngineClose {
  void operator()(ve_engine* engine) const { ve_close(engine); }
};

// The frame of the world, without status lines, and its palette.
bool RenderWorld(const std::vector<NamedFile>& files, std::vector<uint8_t>* frame, uint8_t levels[768],
                 std::string* error) {
  std::unique_ptr<ve_engine, EngineClose> engine(ve_open());
  if (!engine) {
    *error = "cannot start the engine (out of memory)";
    return false;
  }
  std::vector<ve_file> named;
  for (const NamedFile& f : files) named.push_back({f.name.c_str(), f.bytes.data(), f.bytes.size()});
  if (ve_load_files(engine.get(), named.data(), named.size()) != 0) {
    *error = ve_error(engine.get());
    return false;
  }
  ve_set_status_lines(engine.get(), 0);
  // Lit, as the viewer shows a model: a solid under a light from the camera.
  if (ve_set_shading(engine.get(), VE_SHADING_LIT) != 0) {
    *error = "the engine has no lit shading";
    return false;
  }
  frame->assign(VE_WIDTH * VE_HEIGHT, 0);
  ve_render(engine.get(), frame->data(), VE_WIDTH);
  ve_palette(engine.get(), levels);
  return true;
}

bool AppendToBytes(void* bytes, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  auto* out = static_cast<std::vector<uint8_t>*>(bytes);
  out->insert(out->end(), p, p + size);
  return true;
}

}  // namespace

int Run(int argc, char** argv) {
  CLI::App app{
      "Writes a PNG thumbnail of a model (any format makeworld reads) for file managers: the picture the "
      "viewer shows of it, without status lines, on a transparent background, SIZE pixels on its longer "
      "side (4:3). On any failure it exits non-zero and writes nothing."};
  StartToolApp(&app, TOOL);
  std::string input, output;
  int size = 256, timeout = 20;
  app.add_option("MODEL", input, "The model: a path, or a file:// URI")
      ->required()
      ->type_name("")
      ->check(Names("a model file"));
  app.add_option("PNG", output, "The PNG file to write")->required()->type_name("")->check(Names("a file"));
  app.add_option("-s,--size", size, "Longer side in pixels, 16..2048 (default 256)")
      ->check(WholeNumberBetween(16, 2048))
      ->option_text("SIZE");
  app.add_option("--timeout", timeout, "Give up after this many seconds, 1..3600 (default 20)")
      ->check(WholeNumberBetween(1, 3600))
      ->option_text("SECONDS");
  if (int status = ParseToolArguments(&app, TOOL, argc, argv); status >= 0) return status;

  InstallSignalHandler();
  std::string path, error;
  if (!StartTimeBound(TOOL, input, timeout, &error)) return Fail(error);
  if (!LocalPath(input, &path, &error)) return Fail(error);
  if (!StartMemoryBound(TOOL, path, &error)) return Fail(error);

  std::vector<NamedFile> files;
  if (!ImportWorld(path, &files, &error)) return Fail(error);
  std::vector<uint8_t> frame;
  uint8_t levels[768];
  if (!RenderWorld(files, &frame, levels, &error)) return Fail(path + ": " + error);

  const int width = ThumbnailWidth(size), height = ThumbnailHeight(size);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  MakeThumbnail(frame.data(), levels, CLEAR_INDEX, width, height, rgba.data());
  std::vector<uint8_t> png;
  if (!EncodeRgbaPng(AppendToBytes, &png, rgba.data(), width, height))
    return Fail(output + ": cannot encode the PNG");
  char reason[OUTPUT_PATH_SIZE + 128];
  if (!WriteOutputFile(output.c_str(), png.data(), png.size(), reason, sizeof reason)) return Fail(reason);
  return 0;
}

int main(int argc, char** argv) { return RunTool(TOOL, Run, argc, argv); }
