#include "app/options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

namespace {

void MakeAbsolute(std::string& path, const std::string& base) {
  if (!path.empty() && path[0] != '/') path = base + "/" + path;
}

}  // namespace

int ParseOptions(int argc, char** argv, ViewerOptions* options) {
  CLI::App app{
      "Real-time software 3D renderer on an emulated 320x200 256-colour display.\n"
      "Reads world.wdb, its object files, bitmap.raw and bitmap.pal from the current folder.",
      "viewer"};
  app.set_version_flag("--version", "viewer " VIEWER_VERSION);
  CLI::Option* directory =
      app.add_option("-C", options->directory, "Change to DIR before opening any data file")
          ->option_text("DIR");
  app.add_flag("--sample", options->sample, "Run the sample world installed with the viewer")
      ->excludes(directory);
  app.add_flag("--headless", options->headless, "No window: run on the emulated display only");
  app.add_option("--frames", options->frames, "End the loop after N iterations")
      ->option_text("N")
      ->check(CLI::PositiveNumber);
  app.add_option("--script", options->script, "Replay loop input from FILE (lines of KEY DX DY BUTTONS)")
      ->option_text("FILE");
  app.add_option("--record", options->record, "Record loop input to FILE in the script format")
      ->option_text("FILE");
  app.add_option("--dump", options->dump, "Write every presented frame to DIR/frame-NNNNN.raw")
      ->option_text("DIR");
  app.add_option("--screenshot", options->screenshot, "Write the display at the end of the loop as a PNG")
      ->option_text("FILE.png");
  app.add_option("--gif", options->gif, "Write every presented frame to an animated GIF")
      ->option_text("FILE.gif");
  app.add_flag("--benchmark", options->benchmark, "Print the loop's timing on a high-resolution clock");
  app.add_option("--shading", options->shading,
                 "Draw the polygons textured (default) or flat in their own colours (Ctrl+F6 toggles)")
      ->option_text("textured|flat")
      ->transform(CLI::CheckedTransformer(std::map<std::string, RenderShading>{
          {"textured", RenderShading::TEXTURED}, {"flat", RenderShading::FLAT}}));
  app.add_option("--scale", options->host.scale,
                 "Window size in multiples of 320 pixels (default: fit the screen)")
      ->option_text("N")
      ->check(CLI::Range(1, 16));
  app.add_flag("--square-pixels", options->host.squarePixels, "Show square pixels instead of the 4:3 shape");
  app.add_flag("--fullscreen", options->host.fullscreen, "Start full-screen (Alt+Enter toggles)");
  app.add_flag("--uncapped", options->host.uncapped,
               "In a window, make frames as fast as possible instead of one per display refresh");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : EXIT_USAGE;
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) {
    for (std::string* path :
         {&options->script, &options->record, &options->dump, &options->screenshot, &options->gif}) {
      MakeAbsolute(*path, cwd);
    }
  }
  return -1;
}
