// makeworld: turns a model (and optionally a picture) into a folder the
// viewer opens: world.wdb, one object file per object (the merged model, or
// one per mesh with --split), and the texture and palette.
//
// Without a picture the world is made for flat viewing: the triangles carry
// shades of their hue and the palette holds the matching ramps (the texture
// is the sample plate in that palette). With --image the picture becomes the
// texture, as the viewer's textured mode shows it.
//
// A picture is converted by running img2bitmap, and the six-up preview by
// running the viewer headless, both found beside this program, so that this
// program links neither libimagequant nor the engine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/output.h"
#include "formats/png_write.h"
#include "tools/cli.h"
#include "tools/memory_bound.h"
#include "tools/mesh_import.h"
#include "tools/sample_art.h"
#include "tools/shade.h"
#include "tools/up_sheet.h"
#include "tools/world_file.h"

extern char** environ;

namespace {

// The running img2bitmap or viewer, 0 when none: a signal is passed on to it
// and waited for, so that its files are gone before its folder goes.
volatile sig_atomic_t childPid = 0;

void StopChildAndDie(int signal) {
  const pid_t child = childPid;
  if (child > 0) {
    kill(child, signal);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  RemoveTemporariesAndDie(signal);
}

std::string ProgramFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string dir(self);
  return dir.substr(0, dir.find_last_of('/') + 1);
}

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

// Runs a program to its end with standard input from /dev/null (the viewer
// then starts without waiting for a key) and, when quiet, standard output
// to /dev/null; its own messages go to standard error. True when it exits 0.
bool RunProgram(std::vector<std::string> args, bool quiet, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The cleanup signals wait until childPid names the child, so a signal
  // never leaves it running; the child starts with this process's own mask.
  sigset_t cleanup, before;
  sigemptyset(&cleanup);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&cleanup, signal);
  sigprocmask(SIG_BLOCK, &cleanup, &before);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &before);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) childPid = pid;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (rc != 0) {
    *error = args[0] + ": cannot run: " + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  childPid = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = args[0] + ": failed";
    return false;
  }
  return true;
}

// A scratch folder under the system's temporary folder, removed again with
// the files named to it, whatever happens.
struct Scratch {
  std::string path;
  std::vector<std::string> entries;  // files and folders inside, removed last first
  std::vector<int> slots;            // the folder and its entries in the table a signal empties
  ~Scratch() {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (unlink(it->c_str()) != 0) rmdir(it->c_str());
    if (!path.empty()) rmdir(path.c_str());
    for (int slot : slots) ForgetTemporary(slot);
  }
  bool Create(std::string* error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/makeworld-XXXXXX";
    // No signal between making the folder and registering it.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    const bool made = mkdtemp(pattern.data()) != nullptr;
    const int code = errno;
    const int slot = made ? RegisterTemporary(pattern.c_str(), true) : -1;
    if (made && slot < 0) rmdir(pattern.c_str());  // a signal could not remove it
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!made) {
      *error = pattern + ": cannot create a scratch folder: " + std::strerror(code);
      return false;
    }
    if (slot < 0) {
      *error = TableFull(pattern);
      return false;
    }
    slots.push_back(slot);
    path = pattern;
    return true;
  }
  // A file (or, with folder, a folder) that will be made inside: its path,
  // or "" with the reason when it could not be registered (nothing may be
  // made then).
  std::string Add(const std::string& name, std::string* error, bool folder = false) {
    const std::string entry = path + "/" + name;
    const int slot = RegisterTemporary(entry.c_str(), folder);
    if (slot < 0) {
      *error = TableFull(entry);
      return "";
    }
    entries.push_back(entry);
    slots.push_back(slot);
    return entry;
  }
  // Why a path that cannot be registered is refused (as the output writer says it).
  static std::string TableFull(const std::string& entry) {
    return entry + ": cannot write: more than " + std::to_string(MAX_TEMPORARIES) +
           " files and folders at once";
  }
};

struct PictureOptions {
  std::string path, fit;
  bool tile = false, dither = false;
};

// Converts the picture with img2bitmap, found beside this program.
bool LoadPicture(const PictureOptions& picture, std::vector<uint8_t>* raw, std::vector<uint8_t>* pal,
                 std::string* error) {
  std::string program = ProgramFolder() + "img2bitmap";
  if (access(program.c_str(), X_OK) != 0) {
    *error = program + ": cannot run the image importer: " + std::strerror(errno);
    return false;
  }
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
    *error = picture.path + ": the image importer failed";
    return false;
  }
  return ReadWholeFile(rawPath, raw, error) && ReadWholeFile(palPath, pal, error);
}

struct NamedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The world's files: world.wdb, the object files, bitmap.raw, bitmap.pal.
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
  if (!CheckWorld(*world, error)) return false;
  std::string text = FormatWorld(*world);
  files->push_back({"world.wdb", {text.begin(), text.end()}});
  files->push_back({"bitmap.raw", raw});
  files->push_back({"bitmap.pal", pal});
  return true;
}

// ---- Six-up preview sheet --------------------------------------------------

// Renders the model once per up axis with the viewer (in its flat mode for
// a flat world) and lays the six frames out as +x -x / +y -y / +z -z, each
// under its label.
bool MakePreviewSheet(const std::string& input, MeshOptions options, double azimuth, double elevation,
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
    if (!ImportMesh(input, options, &parts, &report, error) ||
        !MakeWorldFiles(parts, report, azimuth, elevation, raw, pal, &files, &world, error))
      return false;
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
    if (!RunProgram(args, true, error) || !ReadWholeFile(frame, &pixels, error)) return false;
    if (pixels.size() != static_cast<size_t>(IMAGE_BYTES)) {
      *error = frame + ": the viewer's frame has the wrong size";
      return false;
    }
    PlaceFrame(sheet, k, pixels.data(), std::string("up ") + UpAxisName(up));
  }
  return true;
}

// The path as one shell word, quoted when it holds anything but plain characters.
std::string ShellWord(const std::string& path) {
  bool plain = !path.empty() && path.find_first_not_of(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    "0123456789_./-+=:,@%") == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool AppendToBytes(void* bytes, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  static_cast<std::vector<uint8_t>*>(bytes)->insert(static_cast<std::vector<uint8_t>*>(bytes)->end(), p,
                                                    p + size);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Makes a world folder the viewer opens from a model (any format mesh2zaf reads) and optionally a "
      "picture. The model is centred, scaled to --radius and written as object 0, the one the mouse turns "
      "(with --split, one object per mesh: all turn with object 0 up to the 14th); the camera frames it "
      "from the front, a little to the right and above. Without --image the world is made for the viewer's "
      "flat shading (shaded triangles and their palette); view it with: viewer -C DIR --shading flat."};
  std::string input, folder, preview, viewer, up;
  PictureOptions picture;
  picture.fit = "crop";
  double radius = 200;
  bool keepSize = false, flip = false, split = false, force = false;
  double azimuth = 30, elevation = 15;
  app.add_option("model", input, "Model file to read")->required()->option_text("MODEL");
  auto* output =
      app.add_option("-o,--output", folder, "World folder to write, created if missing")->option_text("DIR");
  app.add_flag("--force", force, "Replace the files of a world already in the folder");
  app.add_option("--image", picture.path, "Picture for the texture: a textured world instead of a flat one")
      ->option_text("FILE");
  auto* radiusOption =
      app.add_option("--radius", radius, "Scale the model to this radius, 1..6000 (default 200)")
          ->check(CLI::Range(1.0, MAX_MODEL_RADIUS))
          ->option_text("R");
  app.add_flag("--keep-size", keepSize, "Keep the model's own units instead of scaling it")
      ->excludes(radiusOption);
  app.add_flag("--split", split, "One object per mesh instead of one merged object");
  app.add_flag("--flip", flip, "Reverse the winding of every triangle");
  app.add_option("--up", up, "The model's up axis: x, y, z, -x, -y or -z (default: the file's own, else y)")
      ->check(UpAxisProblem)
      ->option_text("AXIS");
  auto* previewOption = app.add_option("--preview-ups", preview,
                                       "Write a PNG of the model seen with each of the six up axes (runs the "
                                       "viewer headless six times)")
                            ->option_text("FILE.png");
  app.add_option("--viewer", viewer, "The viewer for --preview-ups (default: beside this program)")
      ->option_text("PATH");
  app.add_option("--azimuth", azimuth, "Camera direction in degrees right of straight in front (default 30)")
      ->option_text("DEGREES");
  app.add_option("--elevation", elevation, "Camera direction in degrees above level, -80..80 (default 15)")
      ->check(CLI::Range(-80.0, 80.0))
      ->option_text("DEGREES");
  app.add_option("--fit", picture.fit, "Picture fit: crop, letterbox or stretch (see img2bitmap)")
      ->check(CLI::IsMember({"crop", "letterbox", "stretch"}))
      ->option_text("crop|letterbox|stretch");
  app.add_flag("--tile", picture.tile,
               "Fit the picture to the quarter the triangles show and repeat it (see img2bitmap)");
  app.add_flag("--dither", picture.dither, "Dither the picture's reduction to 256 colours");
  if (int status = ParseToolArguments(&app, "makeworld", argc, argv); status >= 0) return status;
  if (output->count() == 0 && previewOption->count() == 0)
    return UsageError("makeworld", "--output is required (or --preview-ups alone)");
  const bool flat = picture.path.empty();
  RemoveTemporariesOnSignals(StopChildAndDie);
  StartMemoryBound("makeworld", input);

  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "makeworld: %s\n", message.c_str());
    return 1;
  };
  std::string error;
  std::string worldPath = folder + "/world.wdb";
  if (!folder.empty() && !force && access(worldPath.c_str(), F_OK) == 0)
    return fail(folder + ": already holds a world (world.wdb); give --force to replace its files");

  MeshOptions options;
  options.center = true;
  options.radius = keepSize ? 0 : radius;
  options.flip = flip;
  options.split = split;
  if (!flat) options.color = TEXT_WHITE_INDEX;
  if (!up.empty()) {
    UpAxis axis;
    ParseUpAxis(up, &axis);
    options.up = axis;
  }
  std::vector<MeshPart> parts;
  MeshReport report;
  if (!ImportMesh(input, options, &parts, &report, &error)) return fail(error);
  // Every object file is written at once beside the other files of the
  // world (at most 7 more at a time, with the preview's scratch folder), all
  // removed on a signal.
  const size_t maxParts = MAX_TEMPORARIES - 7;
  if (parts.size() > maxParts)
    return fail(input + ": " + std::to_string(parts.size()) + " meshes; --split makes at most " +
                std::to_string(maxParts) + " objects (without it they are merged into one)");

  std::vector<uint8_t> raw, pal;
  if (flat) {
    raw = MakeSamplePixelsForShadePalette();
    std::array<uint8_t, PALETTE_BYTES> shades = MakeShadePalette();
    pal.assign(shades.begin(), shades.end());
  } else if (!LoadPicture(picture, &raw, &pal, &error)) {
    return fail(error);
  }
  std::vector<NamedFile> files;
  World world;
  if (!MakeWorldFiles(parts, report, azimuth, elevation, raw, pal, &files, &world, &error))
    return fail(input + ": " + error);
  std::vector<uint8_t> sheet;
  if (!preview.empty()) {
    std::string program = FindViewer(viewer, &error);
    if (program.empty() ||
        !MakePreviewSheet(input, options, azimuth, elevation, raw, pal, flat, program, &sheet, &error))
      return fail(error);
  }

  // A folder made here is removed again if the run fails or is interrupted.
  int createdSlot = -1;
  char reason[OUTPUT_PATH_SIZE + 128];
  if (!folder.empty() && !CreateOutputFolder(folder.c_str(), &createdSlot, reason, sizeof reason))
    return fail(reason);
  OutputSet out;
  bool ok = true;
  for (size_t i = 0; ok && !folder.empty() && i < files.size(); ++i)
    ok = StageFile(&out, folder + "/" + files[i].name, files[i].bytes.data(), files[i].bytes.size(), &error);
  if (ok && !preview.empty()) {
    std::vector<uint8_t> png;
    ok = EncodeIndexedPng(AppendToBytes, &png, sheet.data(), SHEET_WIDTH, SHEET_HEIGHT, pal.data());
    if (!ok) error = preview + ": cannot encode the PNG";
    ok = ok && StageFile(&out, preview, png.data(), png.size(), &error);
  }
  if (!ok || !CommitOutput(&out, &error)) {
    DiscardOutput(&out);
    RemoveCreatedFolder(folder.c_str(), &createdSlot);
    return fail(error);
  }
  ForgetTemporary(createdSlot);

  std::printf("makeworld: up axis %s: %s\n", UpAxisName(report.up), report.upReason.c_str());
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
        folder.c_str(), parts.size(), parts.size() == 1 ? "" : "s", vertices, triangles, report.radius,
        report.scale, world.camera[0], world.camera[1], world.camera[2],
        flat ? "shaded for flat viewing" : "imported texture");
    std::printf("makeworld: view it with: viewer -C %s%s\n", ShellWord(folder).c_str(),
                flat ? " --shading flat" : "");
  }
  if (!preview.empty())
    std::printf("makeworld: wrote %s: the model with each of the six up axes\n", preview.c_str());
  return 0;
}
