// The PNG outputs: --screenshot (the display as the run leaves it) and the
// Ctrl+F5 shots (the display when the user asked, as shotNNNN.png).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/frame_sinks.h"
#include "app/pictures.h"
#include "app/platform/host.h"
#include "files/image_output.h"
#include "files/output.h"
#include "formats/png_write.h"
#include "formats/screen.h"

namespace {

std::string screenshotPath;
PresentedFrame lastFrame{};  // the latest presented frame

bool OpenScreenshot(const ViewerOptions& options, char*, size_t) {
  screenshotPath = options.screenshot;
  lastFrame = {};
  return true;
}

bool KeepLastFrame(const PresentedFrame& frame, char*, size_t) {
  lastFrame = frame;
  return true;
}

// The display as the run leaves it: the last frame with its rate line
// (or its bare scene with --status off), in the pictures' shape.
bool WriteScreenshot(char* error, size_t errorSize) {
  if (!lastFrame.display) return true;
  const uint8_t* picture = ScaledPicture(PictureSource(lastFrame, PictureOf::DISPLAY));
  return WriteIndexedPng(screenshotPath.c_str(), picture, PictureWidth(pictureShape),
                         PictureHeight(pictureShape), lastFrame.levels, error, static_cast<int>(errorSize));
}

void ForgetScreenshot() {
  screenshotPath.clear();
  lastFrame = {};
}

// Where a shot goes: the world folder (the current one), or the folder the
// viewer was started in (the output base) when the world's cannot be
// written, as for the installed sample run by an ordinary user, or is
// removed when the run ends (a model's temporary world).
enum ShotFolder { WORLD_FOLDER, START_FOLDER };
int nextShot[2] = {1, 1};     // per folder: the first number to try for a shot's name
std::string startFolderName;  // for the message; empty when unknown
bool temporaryWorld = false;

bool OpenShots(const ViewerOptions& options, char*, size_t) {
  nextShot[WORLD_FOLDER] = nextShot[START_FOLDER] = 1;
  char folder[OUTPUT_PATH_SIZE];
  startFolderName = getcwd(folder, sizeof folder) ? folder : "";
  temporaryWorld = options.temporaryWorld;
  return true;
}

// True when the world folder cannot take a new file and the start folder is
// another one.
bool UnwritableWorld() {
  if (faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) == 0) return false;
  struct stat world, start;
  return stat(".", &world) == 0 && fstat(OutputBase(), &start) == 0 &&
         (world.st_dev != start.st_dev || world.st_ino != start.st_ino);
}

// Writes the display as the first free shotNNNN.png of folder, its name in
// name. The name is claimed atomically when the finished file is renamed to
// it, so two viewers in one folder never write the same name. False with
// the reason in message.
bool WriteShot(const PresentedFrame& shown, ShotFolder folder, char* name, size_t nameSize, char* message,
               size_t messageSize) {
  static OutputFile shot;  // 12 KiB: kept off the stack
  const unsigned flags = OUTPUT_NEW_NAME | (folder == WORLD_FOLDER ? unsigned{OUTPUT_IN_CURRENT_FOLDER} : 0u);
  std::snprintf(name, nameSize, "shot%04d.png", nextShot[folder]);
  bool ok = OpenOutput(&shot, name, flags, message, messageSize);
  const uint8_t* picture = ScaledPicture(PictureSource(shown, PictureOf::DISPLAY));
  if (ok &&
      !EncodeIndexedPng(WriteOutputSink, &shot, picture, PictureWidth(pictureShape),
                        PictureHeight(pictureShape), shown.levels) &&
      shot.writeErrno == 0) {
    DiscardOutput(&shot);
    std::snprintf(message, messageSize, "%s: cannot encode the PNG", name);
    ok = false;
  }
  ok = ok && CloseOutput(&shot, OutputSync::File, message, messageSize);
  bool taken = true;
  int number = nextShot[folder];
  for (; ok && taken && number <= 9999; ++number) {
    std::snprintf(name, nameSize, "shot%04d.png", number);
    ok = PlaceOutputNew(&shot, name, &taken, message, messageSize);
  }
  if (ok && taken) {
    DiscardOutput(&shot);
    std::snprintf(message, messageSize, "no free screenshot name (shot0001.png to shot9999.png taken)");
    return false;
  }
  if (ok) nextShot[folder] = number;
  return ok;
}

// Ctrl+F5: the display as the first free shotNNNN.png of the world folder,
// or of the start folder when the world's cannot be written or is
// temporary. The console stays untouched; the host shows the result with
// the shot's path (a window's title), and standard error says it too.
bool TakeShot(const PresentedFrame& shown, char*, size_t) {
  char name[32];
  char message[OUTPUT_PATH_SIZE + 200];
  const bool unwritable = !temporaryWorld && UnwritableWorld();
  const ShotFolder folder = temporaryWorld || unwritable ? START_FOLDER : WORLD_FOLDER;
  if (WriteShot(shown, folder, name, sizeof name, message, sizeof message)) {
    char here[OUTPUT_PATH_SIZE];
    const char* where = folder == START_FOLDER ? startFolderName.c_str() : getcwd(here, sizeof here);
    std::snprintf(message, sizeof message, "saved %s%s%s%s", where && *where ? where : "",
                  where && *where ? "/" : "", name,
                  unwritable       ? " (the world folder is not writable)"
                  : temporaryWorld ? " (the model's world is removed when the viewer ends)"
                                   : "");
  }
  if (activeHost->note) activeHost->note(message);
  std::fprintf(stderr, "viewer: %s\n", message);
  return true;
}

}  // namespace

// Listed in the table of frame_sinks.cpp.
extern const FrameSink screenshotSink = {
    .name = "screenshot",
    .takes = SinkTakes::EVERY_FRAME,
    .open = OpenScreenshot,
    .take = KeepLastFrame,
    .finish = WriteScreenshot,
    .abandon = ForgetScreenshot,
};

// Listed in the table of frame_sinks.cpp.
extern const FrameSink shotSink = {
    .name = "shots",
    .takes = SinkTakes::ON_REQUEST,
    .open = OpenShots,
    .take = TakeShot,
};
