// Writes the sample world into a folder: world.wdb, the fourteen object
// files, bitmap.raw and bitmap.pal. The output is the same on every run.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/output.h"
#include "tools/cli.h"
#include "tools/sample_art.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes the sample world (a posed figure with its texture and palette) into DIR."};
  StartToolApp(&app, "make_sample");
  std::string folder;
  app.add_option("DIR", folder, "Output folder, created if missing")
      ->required()
      ->type_name("")
      ->check(Names("a folder"));
  if (int status = ParseToolArguments(&app, "make_sample", argc, argv); status >= 0) return status;

  InstallSignalHandler();
  // A folder made here is removed again if the run fails or is interrupted.
  int createdSlot = -1;
  char reason[OUTPUT_PATH_SIZE + 128];
  if (!CreateOutputFolder(folder.c_str(), &createdSlot, reason, sizeof reason)) {
    std::fprintf(stderr, "make_sample: %s\n", reason);
    return 1;
  }
  // Reports the message, removes the folder if this run made it, and gives the exit status to
  // return. It captures createdSlot by reference and serves only the steps after the folder's
  // creation; a failure of the creation itself returns directly above.
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "make_sample: %s\n", message.c_str());
    RemoveCreatedFolder(folder.c_str(), &createdSlot);
    return 1;
  };
  SampleFigure figure = MakeSampleFigure();
  SampleImage image = MakeSampleImage();
  std::string error;
  // The folder already exists at this point, so a refused world has to leave through fail.
  if (!CheckWorld(figure.world, &error)) return fail(error);
  OutputSet out;
  std::string base = folder + "/";
  std::string text = FormatWorld(figure.world);
  bool ok = StageFile(&out, base + "world.wdb", text.data(), text.size(), &error);
  // Object i of figure.objects is written under the file name of object i in figure.world, so both
  // lists must keep the same order.
  for (size_t i = 0; ok && i < figure.objects.size(); ++i) {
    std::vector<uint8_t> bytes = EncodeObjectFile(figure.objects[i]);
    ok = StageFile(&out, base + figure.world.objects[i].file, bytes.data(), bytes.size(), &error);
  }
  ok = ok && StageFile(&out, base + "bitmap.raw", image.pixels.data(), image.pixels.size(), &error);
  ok = ok && StageFile(&out, base + "bitmap.pal", image.palette.data(), image.palette.size(), &error);
  // The staged files are discarded first, since fail then removes the folder they lie in.
  if (!ok || !CommitOutput(&out, &error)) {
    DiscardOutput(&out);
    return fail(error);
  }
  // From here the folder counts as finished output and no longer as a temporary.
  ForgetTemporary(createdSlot);
  return 0;
}
