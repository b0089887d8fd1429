// Writes a world for the speed measurements into a folder: world.wdb, the
// fourteen object files, the sample texture and palette, and spin.txt, the
// loop input that turns the world. Prints "triangles=N" on success.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "files/output.h"
#include "tools/bench_worlds.h"
#include "tools/cli.h"
#include "tools/sample_art.h"

// The world is built and checked in memory before the folder is created, so bad options or an
// invalid world leave the disk as it was.
int main(int argc, char** argv) {
  CLI::App app{
      "Writes a benchmark world (a cube lattice, a sphere or a figure) with its spin script into DIR."};
  StartToolApp(&app, "make_bench_world");
  std::string folder;
  std::vector<int> lattice;
  bool sphere = false, figure = false;
  int frames = 2000;
  app.add_option("DIR", folder, "Output folder, created if missing")
      ->required()
      ->type_name("")
      ->check(Names("a folder"));
  auto* latticeOption =
      app.add_option("--lattice", lattice, "NX NY NZ cubes of half-size 20, centres 100 apart")
          ->expected(3)
          ->check(WholeNumberBetween(1, 1000))
          ->option_text("NX NY NZ");
  auto* sphereOption = app.add_flag("--sphere", sphere, "A sphere of 1,920 triangles");
  auto* figureOption = app.add_flag("--figure", figure, "A standing figure of 1,960 triangles");
  app.add_option("--spin-frames", frames, "Lines of spin.txt; they sweep the poses of 2,000 frames")
      ->check(WholeNumberBetween(1, 2000))
      ->option_text("N");
  if (int status = ParseToolArguments(&app, "make_bench_world", argc, argv); status >= 0) return status;
  // Each comparison counts as 0 or 1, so a sum above 1 means that at least two shapes were asked
  // for. A sum of 0 passes here and is refused by the last branch of the selection below.
  if ((latticeOption->count() > 0) + (sphereOption->count() > 0) + (figureOption->count() > 0) > 1)
    return UsageError("make_bench_world", "--lattice, --sphere and --figure exclude each other; give one");

  BenchWorld world;
  std::string error;
  if (sphere) {
    world = MakeSphere();
  } else if (figure) {
    world = MakeFigure();
  } else if (lattice.size() == 3) {
    // The option check bounds each of the three numbers on its own. MakeLattice can still fail,
    // and then its reason is in error; the other two shapes report no failure.
    if (!MakeLattice(lattice[0], lattice[1], lattice[2], &world, &error)) {
      std::fprintf(stderr, "make_bench_world: %s\n", error.c_str());
      return 1;
    }
  } else {
    return UsageError("make_bench_world", "choose --lattice NX NY NZ, --sphere or --figure");
  }
  if (!CheckWorld(world.world, &error)) {
    std::fprintf(stderr, "make_bench_world: %s\n", error.c_str());
    return 1;
  }
  // Installed before the folder is created, so that an interruption from then on finds the handler
  // in place.
  InstallSignalHandler();
  // A folder made here is removed again if the run fails or is interrupted.
  int createdSlot = -1;
  char reason[OUTPUT_PATH_SIZE + 128];
  if (!CreateOutputFolder(folder.c_str(), &createdSlot, reason, sizeof reason)) {
    std::fprintf(stderr, "make_bench_world: %s\n", reason);
    return 1;
  }
  SampleImage image = MakeSampleImage();
  OutputSet out;
  const std::string base = folder + "/";
  const std::string text = FormatWorld(world.world), spin = SpinScript(frames);
  bool ok = StageFile(&out, base + "world.wdb", text.data(), text.size(), &error);
  // The two object lists run in parallel: entry i of world.objects holds the geometry, and entry i
  // of world.world.objects names the file it goes to. They must keep the same order and length.
  // The loop stops at the first file that cannot be staged.
  for (size_t i = 0; ok && i < world.objects.size(); ++i) {
    std::vector<uint8_t> bytes = EncodeObjectFile(world.objects[i]);
    ok = StageFile(&out, base + world.world.objects[i].file, bytes.data(), bytes.size(), &error);
  }
  // Once ok is false the remaining steps are skipped, so error still holds the first failure's
  // message.
  ok = ok && StageFile(&out, base + "bitmap.raw", image.pixels.data(), image.pixels.size(), &error);
  ok = ok && StageFile(&out, base + "bitmap.pal", image.palette.data(), image.palette.size(), &error);
  ok = ok && StageFile(&out, base + "spin.txt", spin.data(), spin.size(), &error);
  // Nothing is committed unless every file was staged. The staged files are discarded before the
  // folder that holds them is removed.
  if (!ok || !CommitOutput(&out, &error)) {
    DiscardOutput(&out);
    std::fprintf(stderr, "make_bench_world: %s\n", error.c_str());
    RemoveCreatedFolder(folder.c_str(), &createdSlot);
    return 1;
  }
  // After the commit the folder is kept, so it is taken off the list of temporaries.
  ForgetTemporary(createdSlot);
  std::printf("triangles=%zu\n", TriangleCount(world));
  return 0;
}
