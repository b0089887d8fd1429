#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/main_loop.h"
#include "app/platform/host.h"
#include "app/platform/input.h"
#include "app/platform/pc.h"
#include "formats/png_write.h"
#include "math/trig.h"
#include "render/render.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "video/font.h"
#include "video/framebuffer.h"
#include "video/palette.h"

uint8_t texture[IMAGE_BYTES];
uint8_t palette[PALETTE_BYTES];

namespace {

constexpr int ERROR_SIZE = 4400;

std::string dumpFolder;
long dumpIndex = 0;
bool dumpFailed = false;
char dumpError[ERROR_SIZE];

void Fail(const char* message) { std::fprintf(stderr, "viewer: %s\n", message); }

// Writes the presented frame, then records the input that made it.
void AfterFrame(const LoopInput& input) {
  RecordLoopInput(input);
  if (dumpFolder.empty() || dumpFailed) return;
  char path[4200];
  std::snprintf(path, sizeof path, "%s/frame-%05ld.raw", dumpFolder.c_str(), dumpIndex++);
  FILE* file = std::fopen(path, "wb");
  bool ok = file && std::fwrite(backBuffer, 1, FRAME_BYTES, file) == FRAME_BYTES;
  if (file) ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    dumpFailed = true;
    std::snprintf(dumpError, sizeof dumpError, "%s: cannot write frame: %s", path, std::strerror(errno));
  }
}

// Reads up to size bytes of an image file; false when it cannot be opened.
bool ReadImageFile(const char* name, uint8_t* into, size_t size) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  size_t got = std::fread(into, 1, size, file);
  (void)got;  // a short file fills only what it has
  std::fclose(file);
  return true;
}

int ImageFailure() {
  SetVideoMode(VIDEO_MODE_TEXT);
  ConsolePrintf("Error loading bitmap for texturing");
  std::fflush(stdout);
  activeHost->close();
  return 1;
}

}  // namespace

void Init3DEngine() {
  BuildRowTable();
  BuildTrigTables();
  CaptureFont();
  ClearBackBuffer();
}

void SetDefaultTextureMapping() {
  for (int i = 0; i < objectCount; ++i) {
    for (int k = 0; k < objects[i].polygonCount; ++k) {
      Polygon& p = objects[i].polygons[k];
      p.uv[0] = {0, 0};
      p.uv[1] = {0, 100};
      p.uv[2] = {160, 100};
      p.texture = texture;
    }
  }
}

int RunViewer(const ViewerOptions& options) {
  char error[ERROR_SIZE];
  if (!options.script.empty() && !LoadInputScript(options.script.c_str(), error, sizeof error)) {
    Fail(error);
    return 1;
  }
  if (!options.headless) {
    if (!SdlDisplayAvailable()) {
      Fail("no display available (is DISPLAY set?); run with --headless to render without a window");
      return 1;
    }
    if (!hostSdl.open(options.host, error, sizeof error)) {
      Fail(error);
      return 1;
    }
    activeHost = &hostSdl;
  }
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    std::snprintf(error, sizeof error, "%s: cannot change to folder: %s", options.directory.c_str(),
                  std::strerror(errno));
    Fail(error);
    return 1;
  }
  if (!options.record.empty() && !OpenInputRecord(options.record.c_str(), error, sizeof error)) {
    Fail(error);
    return 1;
  }
  if (!options.dump.empty()) {
    if (mkdir(options.dump.c_str(), 0777) != 0 && errno != EEXIST) {
      std::snprintf(error, sizeof error, "%s: cannot create folder: %s", options.dump.c_str(),
                    std::strerror(errno));
      Fail(error);
      return 1;
    }
    dumpFolder = options.dump;
  }
  long frames = options.frames;
  if (frames == 0 && options.headless && options.script.empty()) frames = 1;
  SetIterationLimit(frames);

  MouseReset();
  Init3DEngine();
  ConsolePrintf("\nInit3DEngine...done\n");
  if (!LoadWorldDatabase("world.wdb")) {
    std::fflush(stdout);
    Fail(loadError);
    return 1;
  }
  ConsolePrintf("\nLoadWorldDatabase...done\n");
  ConsolePrintf("\n\nPress any key to continue.\n");
  WaitStartupKey();

  SetVideoMode(VIDEO_MODE_13H);
  if (!ReadImageFile("bitmap.raw", texture, sizeof texture)) return ImageFailure();
  if (!ReadImageFile("bitmap.raw", screen, FRAME_BYTES)) return ImageFailure();
  if (!ReadImageFile("bitmap.pal", palette, sizeof palette)) return ImageFailure();
  SetPalette(palette);
  SetDefaultTextureMapping();
  if (!BuildHierarchy() || !ReserveFrameTables()) {
    SetVideoMode(VIDEO_MODE_TEXT);
    Fail("out of memory for the frame tables");
    return 1;
  }

  afterFrame = AfterFrame;
  const int64_t loopStart = MonotonicNanos();
  MainLoop();
  const int64_t loopEnd = MonotonicNanos();

  int status = 0;
  if (!options.screenshot.empty() && !WriteIndexedPng(options.screenshot.c_str(), displayMemory, SCREEN_WIDTH,
                                                      SCREEN_HEIGHT, dacLevels, error, sizeof error)) {
    std::fprintf(stderr, "viewer: %s\n", error);
    status = 1;
  }
  SetVideoMode(VIDEO_MODE_TEXT);
  activeHost->close();
  ConsolePrintf("fps=%f\n", frameCount / DiffSeconds(endTime, startTime));
  if (options.benchmark) {
    const double seconds = static_cast<double>(loopEnd - loopStart) * 1e-9;
    ConsolePrintf("benchmark: %.0f frames in %.3f s, %.1f fps\n", frameCount, seconds, frameCount / seconds);
  }
  std::fflush(stdout);
  if (dumpFailed) {
    Fail(dumpError);
    status = 1;
  }
  if (!CloseInputRecord(error, sizeof error)) {
    Fail(error);
    status = 1;
  }
  return status;
}
