// makeworld: turns a model (and optionally a picture) into a folder the
// viewer opens: world.wdb, the model as object 0, an empty object file for
// the thirteen other places of the viewer's fixed tree, and the texture and
// palette (the sample ones when no picture is given).
//
// A picture is converted by running img2bitmap, found beside this program,
// so that only that program links libimagequant.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/output.h"
#include "tools/mesh_import.h"
#include "tools/sample_art.h"
#include "tools/world_file.h"

extern char** environ;

namespace {

std::string SiblingProgram(const char* name) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = '\0';
  std::string dir(self);
  size_t slash = dir.find_last_of('/');
  return dir.substr(0, slash + 1) + name;
}

// Runs img2bitmap on the picture into folder; its own messages go to stderr.
bool ConvertPicture(const std::string& picture, const std::string& folder, const std::string& fit, bool tile,
                    bool dither, std::string* error) {
  std::string program = SiblingProgram("img2bitmap");
  if (access(program.c_str(), X_OK) != 0) {
    *error = program + ": cannot run the image importer: " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args = {program, picture, "-o", folder, "--fit", fit, "--quiet"};
  if (tile) args.push_back("--tile");
  if (dither) args.push_back("--dither");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    *error = program + ": cannot run the image importer: " + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = picture + ": the image importer failed";
    return false;
  }
  return true;
}

// A scratch folder inside the output folder for img2bitmap's files, removed
// again whatever happens.
struct Scratch {
  std::string path;
  ~Scratch() {
    if (path.empty()) return;
    unlink((path + "/bitmap.raw").c_str());
    unlink((path + "/bitmap.pal").c_str());
    rmdir(path.c_str());
  }
};

bool LoadPicture(const std::string& picture, const std::string& folder, const std::string& fit, bool tile,
                 bool dither, std::vector<uint8_t>* raw, std::vector<uint8_t>* pal, std::string* error) {
  Scratch scratch;
  std::string pattern = folder + "/.makeworld-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    *error = folder + ": cannot create a scratch folder: " + std::strerror(errno);
    return false;
  }
  scratch.path = pattern;
  return ConvertPicture(picture, scratch.path, fit, tile, dither, error) &&
         ReadWholeFile(scratch.path + "/bitmap.raw", raw, error) &&
         ReadWholeFile(scratch.path + "/bitmap.pal", pal, error);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Makes a world folder the viewer opens from a model (any format mesh2zaf reads) and optionally a "
      "picture. The model is centred, scaled to --radius and written as object 0, the one the mouse turns; "
      "the camera frames it from the front, a little to the right and above."};
  std::string input, folder, picture, fit = "crop", up = "y";
  double radius = 200;
  bool keepSize = false, flip = false, tile = false, dither = false;
  double azimuth = 30, elevation = 15;
  app.add_option("model", input, "Model file to read")->required();
  app.add_option("-o,--output", folder, "World folder to write, created if missing")->required();
  app.add_option("--image", picture, "Picture for the texture (default: the sample texture)");
  auto* radiusOption = app.add_option("--radius", radius, "Scale the model to this radius (default 200)")
                           ->check(CLI::Range(1.0, MAX_MODEL_RADIUS));
  app.add_flag("--keep-size", keepSize, "Keep the model's own units instead of scaling it")
      ->excludes(radiusOption);
  app.add_flag("--flip", flip, "Reverse the winding of every triangle");
  app.add_option("--up", up, "The model's up axis: x, y, z, -x, -y or -z")->check([](const std::string& v) {
    UpAxis a;
    return ParseUpAxis(v, &a) ? std::string() : std::string("must be x, y, z, -x, -y or -z");
  });
  app.add_option("--azimuth", azimuth, "Camera direction in degrees right of straight in front (default 30)");
  app.add_option("--elevation", elevation, "Camera direction in degrees above level (default 15)")
      ->check(CLI::Range(-80.0, 80.0));
  app.add_option("--fit", fit, "Picture fit: crop, letterbox or stretch (see img2bitmap)")
      ->check(CLI::IsMember({"crop", "letterbox", "stretch"}));
  app.add_flag("--tile", tile,
               "Fit the picture to the quarter the triangles show and repeat it (see img2bitmap)");
  app.add_flag("--dither", dither, "Dither the picture's reduction to 256 colours");
  CLI11_PARSE(app, argc, argv);

  MeshOptions options;
  options.center = true;
  options.radius = keepSize ? 0 : radius;
  options.flip = flip;
  ParseUpAxis(up, &options.up);
  std::vector<MeshPart> parts;
  MeshReport report;
  std::string error;
  if (!ImportMesh(input, options, &parts, &report, &error)) {
    std::fprintf(stderr, "makeworld: %s\n", error.c_str());
    return 1;
  }

  bool created = mkdir(folder.c_str(), 0777) == 0;
  if (!created && errno != EEXIST) {
    std::fprintf(stderr, "makeworld: %s: cannot create folder: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "makeworld: %s\n", message.c_str());
    if (created) rmdir(folder.c_str());
    return 1;
  };

  std::vector<uint8_t> raw, pal;
  if (picture.empty()) {
    SampleImage image = MakeSampleImage();
    raw = image.pixels;
    pal.assign(image.palette.begin(), image.palette.end());
  } else if (!LoadPicture(picture, folder, fit, tile, dither, &raw, &pal, &error)) {
    return fail(error);
  }

  World world;
  world.focus = {0, 0, 0};
  world.camera = FrameSphere(world.focus, report.radius, azimuth, elevation);
  world.objects.push_back({"model.zaf", {0, 0, 0}, {0, 0, 0}});
  for (int i = 1; i < WORLD_MIN_OBJECTS; ++i) world.objects.push_back({"empty.zaf", {0, 0, 0}, {0, 0, 0}});
  if (!CheckWorld(world, &error)) return fail(input + ": " + error);

  std::string text = FormatWorld(world);
  std::vector<uint8_t> model = EncodeObjectFile(parts[0].object);
  std::vector<uint8_t> empty = EncodeObjectFile(ObjectFile{});
  std::string base = folder + "/";
  OutputSet out;
  bool ok = StageFile(&out, base + "world.wdb", text.data(), text.size(), &error) &&
            StageFile(&out, base + "model.zaf", model.data(), model.size(), &error) &&
            StageFile(&out, base + "empty.zaf", empty.data(), empty.size(), &error) &&
            StageFile(&out, base + "bitmap.raw", raw.data(), raw.size(), &error) &&
            StageFile(&out, base + "bitmap.pal", pal.data(), pal.size(), &error);
  if (!ok || !CommitOutput(&out, &error)) {
    DiscardOutput(&out);
    return fail(error);
  }
  std::printf(
      "makeworld: wrote %s: model.zaf with %zu vertices and %zu triangles (radius %.4g, scale %.6g), "
      "camera at %.1f %.1f %.1f looking at the origin, %s texture\n",
      folder.c_str(), parts[0].object.vertices.size(), parts[0].object.triangles.size(), report.radius,
      report.scale, world.camera[0], world.camera[1], world.camera[2],
      picture.empty() ? "sample" : "imported");
  return 0;
}
