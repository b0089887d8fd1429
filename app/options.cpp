#include "app/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "app/frame_sinks.h"
#include "app/model_formats.h"
#include "app/platform/console.h"
#include "app/turntable.h"
#include "config/switches.h"
#include "formats/image_names.h"
#include "formats/picture_shape.h"

namespace {

constexpr int MAX_SCALE = 1000;  // the window clamps it to the screen

const char* const HELP_FOOTER =
    "Controls in the window:\n"
    "  drag, wheel           orbit round the focus, zoom (Shift+drag: pan)\n"
    "  Enter                 the view as the world started\n"
    "  double-click          capture the mouse: it turns the object (left button: z)\n"
    "  A .. N                select object 0 .. 13\n"
    "  4 6 / 8 2 / 9 3       move the camera along x / y / z\n"
    "  Escape                quit and print the average frame rate\n"
    "  Alt+Enter             full-screen on and off\n"
    "  Ctrl+F5               save the display as shotNNNN.png\n"
    "  Ctrl+F6               cycle through textured, flat and lit shading\n"
    "  Ctrl+F10              release the mouse (a double-click captures it)\n"
    "  F1 or ?               show or hide the help over the picture\n"
    "\n"
    "A world folder holds:\n"
    "  world.wdb             the camera, then each object's file, position and angles\n"
    "  FILE.zaf              the triangles of each object that world.wdb names\n"
    "  bitmap.raw            the 320x200 texture, one palette index a pixel\n"
    "  bitmap.pal            256 colours, three levels 0..63 each\n"
    "To make one from a model: makeworld MODEL -o DIR; to view a model at once: viewer MODEL";

// A validator of whole numbers in first..last, with a message that names the
// range in words.
CLI::Validator WholeNumber(long first, long last, const char* range) {
  // CLI11 takes an empty string from a validator as acceptance and any other text as the error.
  // The check runs later, inside app.parse, so the bounds are captured by value; range is captured
  // as a pointer only and must outlive the parser, as a string literal does.
  return CLI::Validator(
      [first, last, range](std::string& text) -> std::string {
        // strtol sets errno on overflow but never clears it, so a stale value would refuse a good
        // number.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // Each test catches a different input: "" would read as 0, "12x" stops with end at the x,
        // and a number too long for a long sets errno to ERANGE while value is merely clamped. The
        // clamp matters for --frames, whose upper bound is LONG_MAX itself.
        if (text.empty() || *end != '\0' || errno != 0 || value < first || value > last) {
          return std::string("expected a whole number ") + range + ", not \"" + text + "\"";
        }
        return "";
      },
      "");
}

// A world folder given as a file: the likely mistakes, and what to type.
std::string CheckFolder(const std::string& path) {
  struct stat st;
  // A path that cannot be examined passes here without complaint; only something that exists and
  // is not a folder earns a message. An empty path means no folder was given.
  if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "world.wdb") {
    // The suggested folder keeps its final slash: "maps/world.wdb" gives "viewer maps/", and a
    // bare "world.wdb" gives "viewer .".
    return path + " is the world file; give its folder: viewer " +
           (slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1));
  }
  // Outside the web build ParseOptions has already taken a lone model path as a model, so a file
  // reaches this point through -C; hence the advice to give it alone.
  if (!VIEWER_WEB)
    return path + " is a file, not a world folder; to view a model, give it alone: viewer " + path;
  return path + " is a file, not a world folder; to view a model, make a world of it: makeworld " + path +
         " -o DIR, then viewer DIR";
}

// What an option given without its value needs, from the value's name in
// the help ("N", "DIR", "NAME", "FILE.png", "textured|flat").
std::string ValueNeeded(const std::string& valueName) {
  if (valueName == "N" || valueName == "R" || valueName == "DEGREES") return "a number";
  if (valueName == "DIR") return "a folder";
  if (valueName == "NAME") return "a host name";
  if (valueName.compare(0, 4, "FILE") == 0) return "a file name";
  if (valueName.find('|') != std::string::npos) {
    std::string choices = valueName;
    const size_t bar = choices.rfind('|');
    choices.replace(bar, 1, " or ");
    for (size_t at; (at = choices.find('|')) != std::string::npos;) choices.replace(at, 1, ", ");
    return choices;
  }
  return "a value";
}

// The hosts of this build in words, for a name it has not: "expected sdl or
// headless, not "x"".
std::string UnknownHost(const std::string& name) {
  std::string names;
  for (int i = 0; i < hostCount; ++i) {
    // The separator goes before each name but the first, and the last one gets " or ": three hosts
    // read "a, b or c", two read "a or b".
    if (i > 0) names += i + 1 < hostCount ? ", " : " or ";
    names += hosts[i]->name;
  }
  return "expected " + names + ", not \"" + name + "\"";
}

// A path option's value: a name, not the empty string (which names nothing
// and would otherwise turn the option off without a word).
CLI::Validator NonEmpty(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        return text.empty() ? "expected " + what + ", not \"\"" : "";
      },
      "");
}

// An image file name for the output of option, which writes the format of
// its extension in the table of frame sinks (".png", ".gif"): a name whose
// extension is that of another image format is refused, so that no PNG
// lands under a .jpg name; names without a known extension are kept.
CLI::Validator ImageName(const char* option, const char* what) {
  const char* format = FindFrameSink(option)->extension;
  return CLI::Validator(
      [format, what](std::string& text) -> std::string {
        if (text.empty()) return std::string("expected a file name, not \"\"");
        return OtherImageFormatName(text, format, what);
      },
      "");
}

// True when path names the file standard output goes to (/dev/stdout, or
// the very file or pipe it was sent to); /dev/null is no such clash.
bool IsStandardOutput(const std::string& path) {
  struct stat out, target, null;
  if (fstat(STDOUT_FILENO, &out) != 0 || stat(path.c_str(), &target) != 0) return false;
  if (target.st_dev != out.st_dev || target.st_ino != out.st_ino) return false;
  return !(stat("/dev/null", &null) == 0 && null.st_dev == out.st_dev && null.st_ino == out.st_ino);
}

// ---- A model file opened directly ----------------------------------------

// The up axes makeworld takes.
bool IsUpAxis(const std::string& text) {
  for (const char* axis : {"x", "+x", "-x", "y", "+y", "-y", "z", "+z", "-z"})
    if (text == axis) return true;
  return false;
}

// The positional argument names a model: anything there but a folder (a
// world) or world.wdb itself, or a missing path with a model's extension
// (the import says it is not found). makeworld refuses what is not a
// regular file.
bool IsModelPath(const std::string& path) {
  struct stat st;
  if (VIEWER_WEB || path.empty()) return false;
  if (stat(path.c_str(), &st) != 0) return IsModelExtension(FileExtension(path).c_str());
  if (S_ISDIR(st.st_mode)) return false;
  const size_t slash = path.find_last_of('/');
  return (slash == std::string::npos ? path : path.substr(slash + 1)) != "world.wdb";
}

// makeworld's options that viewer MODEL passes on as they are given:
// makeworld checks their values and says what is wrong.
struct ImportOption {
  const char* name;
  const char* valueName;  // nullptr: a flag
  const char* help;
};
constexpr ImportOption IMPORT_OPTIONS[] = {
    {"--radius", "R", "With a MODEL: scale it to radius R, 1..6000 (default 200)"},
    {"--keep-size", nullptr, "With a MODEL: keep its own units instead of scaling it"},
    {"--azimuth", "DEGREES",
     "With a MODEL: camera direction in degrees right of straight in front (default 30)"},
    {"--elevation", "DEGREES", "With a MODEL: camera direction in degrees above level, -80..80 (default 15)"},
    {"--image", "FILE",
     "With a MODEL: one picture on every triangle as a pattern, instead of its own textures"},
    {"--fit", "crop|letterbox|stretch", "With a MODEL and --image: how the picture fits (default crop)"},
    {"--tile", nullptr,
     "With a MODEL and --image: fit the picture to the quarter the triangles show, repeated"},
    {"--dither", nullptr, "With a MODEL: dither its pictures' reduction to 256 colours"},
    {"--allow-outside", nullptr, "With a MODEL: also read the files it names outside its own folder"},
};
constexpr int IMPORT_OPTION_COUNT = sizeof IMPORT_OPTIONS / sizeof IMPORT_OPTIONS[0];

// Returns the status so that a caller can report and leave in one statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "viewer: %s (viewer --help lists the options)\n", message.c_str());
  return EXIT_USAGE;
}

}  // namespace

int ParseOptions(int argc, char** argv, ViewerOptions* options) {
  CLI::App app{
      "Real-time software 3D renderer on an emulated 320x200 256-colour display.\n"
      "Reads world.wdb, its object files, bitmap.raw and bitmap.pal from DIR (default: the current folder).",
      "viewer"};
  app.footer(HELP_FOOTER);
  app.set_version_flag("--version", "viewer " VIEWER_VERSION);
  std::string positional;
  app.add_option("DIR", positional,
                 "World folder to view (the same as -C DIR), or a MODEL file: makeworld imports it into a "
                 "temporary world")
      ->type_name("")
      ->check(NonEmpty("a folder"));
  app.add_option("-C", options->directory, "Change to DIR before opening any data file")
      ->option_text("DIR")
      ->check(NonEmpty("a folder"));
  app.add_flag("--sample", options->sample, "Run the sample world installed with the viewer");
  bool headless = false;
  app.add_flag("--headless", headless, "No window: run on the emulated display only");
  std::string host;
  app.add_option("--host", host, "Show the run in host NAME: " + HostsHelp())
      ->option_text("NAME")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string { return FindHost(text.c_str()) ? "" : UnknownHost(text); },
          ""));
  app.add_option("--frames", options->frames, "End the loop after N iterations")
      ->option_text("N")
      ->check(WholeNumber(1, LONG_MAX, "of 1 or more"));
  app.add_option("--script", options->script, "Replay loop input from FILE (lines of KEY DX DY BUTTONS)")
      ->option_text("FILE")
      ->check(NonEmpty("a file name"));
  app.add_option("--record", options->record, "Record loop input to FILE in the script format")
      ->option_text("FILE")
      ->check(NonEmpty("a file name"));
  // The outputs' options, from the table of frame sinks: a folder of
  // numbered frames, or an image file named by its format's extension.
  for (const FrameSinkEntry* entry = frameSinks; entry < frameSinks + frameSinkCount; ++entry) {
    if (!entry->option) continue;
    app.add_option(entry->option, options->*entry->path, entry->help)
        ->option_text(entry->valueName)
        ->check(entry->extension ? ImageName(entry->option, entry->refusal) : NonEmpty("a folder"));
  }
  app.add_flag("--force", options->force,
               "With --dump: remove the frames of an earlier run first; with --save-world: replace the files "
               "of the world there");
  std::string status = "on";
  app.add_option("--status", status,
                 "on (default) or off: off leaves the status lines and the rate line out of the saved "
                 "pictures (--screenshot, --gif, Ctrl+F5), not out of --dump's frames")
      ->option_text("on|off")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return text == "on" || text == "off" ? "" : "expected on or off, not \"" + text + "\"";
          },
          ""));
  CLI::Option* turntable =
      app.add_option("--turntable", options->turntable,
                     "Turn object 0 once about the up axis in N frames, then end (with --gif: a loop)")
          ->option_text("N")
          ->check(WholeNumber(1, MAX_TURNTABLE_FRAMES, "from 1 to 100000"));
  double turnSeconds = DEFAULT_TURN_CENTISECONDS / 100.0;
  CLI::Option* turnTime =
      app.add_option("--turn-seconds", turnSeconds,
                     "With --turntable: how long the GIF takes for the turn (default 4; 0.02 to 600)")
          ->option_text("S")
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                char* end = nullptr;
                errno = 0;
                const double value = std::strtod(text.c_str(), &end);
                if (text.empty() || *end != '\0' || errno != 0 || !(value >= 0.02 && value <= 600))
                  return "expected seconds from 0.02 to 600, not \"" + text + "\"";
                return "";
              },
              ""));
  app.add_flag("--benchmark", options->benchmark, "Print the loop's timing on a high-resolution clock");
  std::string shading;
  app.add_option("--shading", shading,
                 "Draw the polygons textured (default for a world), flat in their own colours, or lit: "
                 "textured under a light that stays with the viewer (default for a model; Ctrl+F6 cycles)")
      ->option_text("textured|flat|lit")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return text == "textured" || text == "flat" || text == "lit"
                       ? ""
                       : "expected textured, flat or lit, not \"" + text + "\"";
          },
          ""));
  app.add_flag("--light-dither", options->lightDither,
               "Lit shading dithers between its light levels (an ordered pattern) instead of banding");
  app.add_option("--threads", options->threads,
                 "Frame threads (default: from the usable CPUs and the world's size); 1: single-threaded")
      ->option_text("N")
      ->check(WholeNumber(1, 64, "from 1 to 64"));
  app.add_option("--scale", options->hostOptions.scale,
                 "Window size in multiples of 320x240 (default: what fits the screen; more is clamped to it)")
      ->option_text("N")
      ->check(WholeNumber(1, MAX_SCALE, "from 1 to 1000"));
  app.add_flag("--square-pixels", options->hostOptions.squarePixels,
               "Show square pixels instead of the 4:3 shape");
  app.add_flag("--fullscreen", options->hostOptions.fullscreen, "Start full-screen (Alt+Enter toggles)");
  app.add_flag("--uncapped", options->hostOptions.uncapped,
               "In a window, make frames as fast as possible instead of one per display refresh");
  // A model file opened directly: how makeworld imports it.
  CLI::Option* saveWorld = app.add_option("--save-world", options->saveWorld,
                                          "With a MODEL: keep the world made of it in DIR (without a world "
                                          "or its files in it, unless --force)")
                               ->option_text("DIR")
                               ->check(NonEmpty("a folder"));
  CLI::Option* up =
      app.add_option("--up", options->up,
                     "With a MODEL: its up axis, x, y, z, -x, -y or -z (default: its own)")
          ->option_text("AXIS")
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                return IsUpAxis(text) ? "" : "expected x, y, z, -x, -y or -z, not \"" + text + "\"";
              },
              ""));
  CLI::Option* split = app.add_flag("--split", options->split, "With a MODEL: one object per mesh");
  CLI::Option* flip = app.add_flag("--flip", options->flip, "With a MODEL: reverse every triangle's winding");
  std::string importValues[IMPORT_OPTION_COUNT];
  CLI::Option* importOptions[IMPORT_OPTION_COUNT];
  for (int i = 0; i < IMPORT_OPTION_COUNT; ++i) {
    const ImportOption& o = IMPORT_OPTIONS[i];
    // An empty value would name nothing; makeworld checks the rest.
    importOptions[i] = o.valueName ? app.add_option(o.name, importValues[i], o.help)
                                         ->option_text(o.valueName)
                                         ->check(NonEmpty(ValueNeeded(o.valueName)))
                                   : app.add_flag(o.name, o.help);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version: written as the console is, its failures seen
      std::ostringstream text;
      app.exit(e, text, text);
      ConsoleWrite(text.str().data(), text.str().size());
      return 0;
    }
    // An option last on the line without its value ("NAME: 1 required TYPE
    // missing"), or one given twice ("NAME: At Most 1 required but received
    // 2"): said in plain words.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
      const std::string what = e.what();
      const std::string missing = " missing";
      for (const CLI::Option* option : app.get_options()) {
        const std::string name = option->get_name();
        if (name.empty() || what.compare(0, name.size() + 2, name + ": ") != 0) continue;
        if (what.size() > missing.size() &&
            what.compare(what.size() - missing.size(), missing.size(), missing) == 0)
          return UsageError(name + " needs " + ValueNeeded(option->get_option_text()));
        if (what.find(": At Most ") != std::string::npos)
          return UsageError(name + " is given more than once");
      }
    }
    std::string message = e.what();
    if (!message.empty())
      message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return UsageError(message);
  }
  options->shading = shading == "flat"  ? RenderShading::FLAT
                     : shading == "lit" ? RenderShading::LIT
                                        : RenderShading::TEXTURED;
  options->statusInPictures = status == "on";
  options->turnCentiseconds = static_cast<int>(std::lround(turnSeconds * 100));
  if (turnTime->count() > 0 && turntable->count() == 0)
    return UsageError("--turn-seconds is for a turn: give it with --turntable N");
  if (turntable->count() > 0 && (options->frames > 0 || !options->script.empty()))
    return UsageError(std::string("--turntable N sets the run's frames; give it without ") +
                      (options->frames > 0 ? "--frames" : "--script"));
  if (!host.empty()) options->host = FindHost(host.c_str());
  if (headless) {
    if (options->host != &hostNone && !host.empty())
      return UsageError("--headless and --host " + host + " name two hosts; give one");
    options->host = &hostNone;
  }
  // A model file opened directly instead of a world folder.
  if (IsModelPath(positional)) {
    if (!options->directory.empty())
      return UsageError("give a model or a world folder: viewer MODEL or viewer -C DIR");
    if (options->sample) return UsageError("--sample runs the installed sample world; give it no model");
    options->model = positional;
    positional.clear();
    // A model is seen as a solid under the viewer's light unless told otherwise.
    if (shading.empty()) options->shading = RenderShading::LIT;
    for (int i = 0; i < IMPORT_OPTION_COUNT; ++i) {
      if (importOptions[i]->count() == 0) continue;
      const ImportOption& o = IMPORT_OPTIONS[i];
      options->importOptions.push_back(o.valueName ? std::string(o.name) + "=" + importValues[i] : o.name);
    }
    if (options->force && !options->saveWorld.empty()) options->importOptions.push_back("--force");
  } else {
    for (const CLI::Option* option : {saveWorld, up, split, flip})
      if (option->count() > 0)
        return UsageError(option->get_name() + " is for a model file: viewer MODEL " + option->get_name() +
                          (option == saveWorld ? " DIR"
                           : option == up      ? " AXIS"
                                               : ""));
    for (int i = 0; i < IMPORT_OPTION_COUNT; ++i)
      if (importOptions[i]->count() > 0)
        return UsageError(
            std::string(IMPORT_OPTIONS[i].name) + " is for a model file: viewer MODEL " +
            IMPORT_OPTIONS[i].name +
            (IMPORT_OPTIONS[i].valueName ? std::string(" ") + IMPORT_OPTIONS[i].valueName : ""));
  }
  if (!positional.empty()) {
    if (!options->directory.empty())
      return UsageError("give the world folder once: viewer DIR or viewer -C DIR");
    options->directory = positional;
  }
  if (options->sample && !options->directory.empty())
    return UsageError("--sample runs the installed sample world; give it no world folder");
  if (const std::string mistake = CheckFolder(options->directory); !mistake.empty())
    return UsageError(mistake);
  if (options->force && options->dump.empty() && options->saveWorld.empty())
    return UsageError(
        "--force removes the frames of an earlier --dump, or replaces the files of --save-world; give it "
        "with --dump DIR or --save-world DIR");
  // A saved picture is scale x 320 wide: bounded, unlike the window, which
  // the screen bounds.
  if (options->hostOptions.scale > MAX_PICTURE_SCALE &&
      (!options->screenshot.empty() || !options->gif.empty()))
    return UsageError("--scale " + std::to_string(options->hostOptions.scale) + " makes pictures of " +
                      std::to_string(320 * options->hostOptions.scale) +
                      " pixels a row; --screenshot and --gif take --scale up to " +
                      std::to_string(MAX_PICTURE_SCALE));
  // An image on standard output would be mixed into the console transcript.
  for (const FrameSinkEntry* entry = frameSinks; entry < frameSinks + frameSinkCount; ++entry) {
    if (!entry->path || !entry->extension || entry->mayBeStandardOutput) continue;
    const std::string& path = options->*entry->path;
    if (!path.empty() && IsStandardOutput(path)) {
      return UsageError(std::string(entry->option) + " " + path +
                        " is standard output, which carries the console transcript; write the image to a "
                        "file, or to a FIFO another program reads");
    }
  }
  // An output this build has not (the web build: no image writers; the page
  // saves PNGs itself).
  for (const FrameSinkEntry* entry = frameSinks; entry < frameSinks + frameSinkCount; ++entry) {
    if (!entry->path || entry->sink || (options->*entry->path).empty()) continue;
    const bool png = entry->extension && std::string(entry->extension) == ".png";
    std::fprintf(stderr, "viewer: %s is not available in the web build%s\n", entry->option,
                 png ? " (the page saves PNGs)" : "");
    return EXIT_USAGE;
  }
  return -1;
}
