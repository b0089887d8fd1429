// img2bitmap: converts a picture into the viewer's texture and palette
// (bitmap.raw and bitmap.pal), optionally with a PNG preview of the result.
#include <dlfcn.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/input.h"
#include "files/output.h"
#include "formats/png_write.h"
#include "tools/cli.h"
#include "tools/image_import.h"

namespace {

// The quantiser spreads its work over OpenMP threads where its library was
// built so. A picture here is at most 320x200, which one thread reduces in
// a moment, and threads that cannot start (an address-space or process
// limit) would end the program inside that library: use one.
void QuantiseOnOneThread() {
  using SetThreads = void (*)(int);
  // dlsym searches the libraries already loaded, so this program needs no link-time dependency on
  // an OpenMP runtime. Where none is loaded the lookup gives null and the call is skipped. It has
  // to run before the quantiser starts its first threads.
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

// Works in three stages: check the options, convert the picture wholly in memory, then write. The
// output folder is not touched until the conversion has succeeded, so an unreadable picture leaves
// nothing behind to undo. Failures after the option checks return 1 with one line on standard
// error.
int Run(int argc, char** argv) {
  CLI::App app{
      "Converts a picture (PNG, JPEG, BMP, TGA, GIF, PSD, ...) into the viewer's 320x200 texture bitmap.raw\n"
      "and its 256-colour palette bitmap.pal. Palette entries 0 (black, the background), 3 (cyan) and 15\n"
      "(white, the status text) are kept; the picture gets the other 253. This program links libimagequant\n"
      "and is distributed under the GNU GPL version 3 or later."};
  StartToolApp(&app, "img2bitmap");
  std::string input, folder = ".", preview, fit = "crop";
  ImageOptions options;
  bool quiet = false;
  app.add_option("PICTURE", input, "Picture to read")
      ->required()
      ->type_name("")
      ->check(Names("a picture file"));
  app.add_option("-o,--output", folder,
                 "Folder to write bitmap.raw and bitmap.pal into, created if missing (default: here)")
      ->option_text("DIR")
      ->check(Names("a folder"));
  app.add_option("--fit", fit,
                 "How the picture fills 320x200: crop (fill, cut the longer side), letterbox (whole picture, "
                 "black bars) or stretch")
      ->check(OneOf({"crop", "letterbox", "stretch"}))
      ->option_text("crop|letterbox|stretch");
  app.add_flag(
      "--tile", options.tile,
      "Fit the picture to the 160x100 top-left quarter, the part every triangle shows, and repeat it");
  app.add_flag("--dither", options.dither, "Dither the reduction to 256 colours");
  app.add_option("--preview", preview, "Also write the result as a PNG picture")
      ->option_text("FILE.png")
      ->check(ImageName(".png", "the preview is a PNG"));
  app.add_flag("-q,--quiet", quiet, "Print nothing on success");
  std::string fixedPath, freeRange;
  auto* fixedOption =
      app.add_option("--fixed-palette", fixedPath,
                     "Keep this palette (768 bytes of 6-bit levels) but for the --free entries, which are "
                     "chosen for the picture; the picture must be 320x200 and its fully transparent pixels "
                     "are left out (they take entry 0). For a model's packed pictures (makeworld, mesh2zaf "
                     "--texture)")
          ->option_text("FILE.pal")
          ->check(Names("a palette file"));
  auto* freeOption =
      app.add_option("--free", freeRange, "With --fixed-palette: the entries to choose, e.g. 16..200")
          ->option_text("FIRST..LAST");
  // A status of 0 or more ends the program with that status; a negative one means the arguments
  // were read and the run goes on.
  if (int status = ParseToolArguments(&app, "img2bitmap", argc, argv); status >= 0) return status;
  // Equal counts mean that both options were given or neither was, so from here on a non-empty
  // fixedPath also implies a range in freeRange.
  if (fixedOption->count() != freeOption->count())
    return UsageError("img2bitmap", "--fixed-palette and --free go together; give both");
  static const std::map<std::string, Fit> fits = {
      {"crop", Fit::Crop}, {"letterbox", Fit::Letterbox}, {"stretch", Fit::Stretch}};
  // at() throws on an unknown key. It cannot here: the default "crop" is a key, and the names the
  // option check accepts are the same three as in the map.
  options.fit = fits.at(fit);
  FixedPaletteOptions fixed;
  // Only the dither choice is carried into the fixed-palette options. The fit and tile settings
  // stay in options, which that path does not pass on.
  if (!fixedPath.empty()) {
    int first = -1, last = -1;
    char tail = 0;
    // The trailing %c catches text after the range. "16..200" converts two items and passes,
    // "16..200x" converts three and "16" only one, so both are refused. The bounds are compared
    // only once both numbers have been read.
    if (std::sscanf(freeRange.c_str(), "%d..%d%c", &first, &last, &tail) != 2 || first < 0 || last > 255 ||
        first > last)
      return UsageError("img2bitmap", "--free must be FIRST..LAST within 0..255, not " + freeRange);
    // The whole range must avoid each reserved entry, not just its two ends: 4..14 passes, while
    // 10..20 is refused because 15 lies inside it.
    for (int reserved : {CLEAR_INDEX, TEXT_CYAN_INDEX, TEXT_WHITE_INDEX})
      if (reserved >= first && reserved <= last)
        return UsageError("img2bitmap",
                          "--free must leave out entries 0, 3 and 15, which are reserved, not " + freeRange);
    fixed.firstFree = first;
    fixed.lastFree = last;
    fixed.dither = options.dither;
  }

  InstallSignalHandler();
  QuantiseOnOneThread();
  Bitmap bitmap;
  std::string error;
  if (!fixedPath.empty()) {
    std::vector<uint8_t> levels;
    if (!ReadInputFile(fixedPath, &levels, &error)) {
      std::fprintf(stderr, "img2bitmap: %s\n", Shown(error).c_str());
      return 1;
    }
    // The exact size is needed as well as the level check: an empty file would pass the loop, and
    // the memcpy below reads PALETTE_BYTES bytes from levels.
    bool ok = levels.size() == PALETTE_BYTES;
    for (uint8_t level : levels) ok = ok && level <= 63;
    if (!ok) {
      std::fprintf(stderr, "img2bitmap: %s: not a palette (768 bytes of levels 0..63)\n",
                   Shown(fixedPath).c_str());
      return 1;
    }
    std::memcpy(fixed.palette.data(), levels.data(), PALETTE_BYTES);
  }
  // Either path fills the same Bitmap, so everything after this point is independent of how the
  // palette was chosen.
  if (!fixedPath.empty() ? !QuantiseIntoFreeEntries(input, fixed, &bitmap, &error)
                         : !ImportImage(input, options, &bitmap, &error)) {
    std::fprintf(stderr, "img2bitmap: %s\n", Shown(error).c_str());
    return 1;
  }
  // A folder made here is removed again if the run fails or is interrupted.
  int createdSlot = -1;
  char reason[OUTPUT_PATH_SIZE + 128];
  if (!CreateOutputFolder(folder.c_str(), &createdSlot, reason, sizeof reason)) {
    std::fprintf(stderr, "img2bitmap: %s\n", Shown(reason).c_str());
    return 1;
  }
  std::string raw = folder + "/bitmap.raw", pal = folder + "/bitmap.pal";
  OutputSet out;
  // Both files are staged before anything is committed, so a failure on the second cannot leave a
  // new bitmap.raw beside an old bitmap.pal. The && stops at the first failure, which keeps its
  // message in error.
  bool ok = StageFile(&out, raw, bitmap.pixels.data(), bitmap.pixels.size(), &error) &&
            StageFile(&out, pal, bitmap.palette.data(), bitmap.palette.size(), &error);
  if (ok && !preview.empty()) {
    std::vector<uint8_t> png;
    // The encoder hands over its output in pieces, and each is added at the end of the vector
    // passed as the void pointer. The lambda captures nothing, so that pointer is its only way to
    // the vector.
    auto append = [](void* into, const void* data, size_t size) {
      auto* bytes = static_cast<const uint8_t*>(data);
      static_cast<std::vector<uint8_t>*>(into)->insert(static_cast<std::vector<uint8_t>*>(into)->end(), bytes,
                                                       bytes + size);
      return true;
    };
    ok = EncodeIndexedPng(append, &png, bitmap.pixels.data(), IMAGE_WIDTH, IMAGE_HEIGHT,
                          bitmap.palette.data());
    // The encoder is given no error string, so the message is set here; otherwise the report below
    // would end in an empty reason.
    if (!ok) error = preview + ": cannot encode the PNG";
    ok = ok && StageFile(&out, preview, png.data(), png.size(), &error);
  }
  // CommitOutput is reached only when every file was staged. On failure the staged files are
  // discarded first, because they may lie in the folder that is removed next.
  if (!ok || !CommitOutput(&out, &error)) {
    DiscardOutput(&out);
    RemoveCreatedFolder(folder.c_str(), &createdSlot);
    std::fprintf(stderr, "img2bitmap: %s\n", Shown(error).c_str());
    return 1;
  }
  // The run has succeeded, so the folder must leave the list of temporaries, or a later cleanup
  // could still treat it as one to remove.
  ForgetTemporary(createdSlot);
  if (!quiet) {
    std::printf("img2bitmap: wrote %s and %s from a %dx%d picture, %d colours", Shown(raw).c_str(),
                Shown(pal).c_str(), bitmap.sourceWidth, bitmap.sourceHeight, bitmap.colours);
    if (!preview.empty()) std::printf(", preview %s", Shown(preview).c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool("img2bitmap", Run, argc, argv); }
