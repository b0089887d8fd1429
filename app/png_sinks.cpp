// The PNG outputs: --screenshot (the display as the run leaves it) and the
// Ctrl+F5 shots (the display when the user asked, as shotNNNN.png).
#include <cstdio>
#include <string>

#include "app/frame_sinks.h"
#include "app/platform/host.h"
#include "files/image_output.h"
#include "files/output.h"
#include "formats/png_write.h"
#include "formats/screen.h"

namespace {

std::string screenshotPath;
PresentedFrame lastFrame{};  // the latest presented frame
int nextShot = 1;            // first number to try for a shot's name

bool OpenScreenshot(const ViewerOptions& options, char*, size_t) {
  screenshotPath = options.screenshot;
  lastFrame = {};
  return true;
}

bool KeepLastFrame(const PresentedFrame& frame, char*, size_t) {
  lastFrame = frame;
  return true;
}

// The display as the run leaves it: the last frame with its rate line.
bool WriteScreenshot(char* error, size_t errorSize) {
  if (!lastFrame.display) return true;
  return WriteIndexedPng(screenshotPath.c_str(), lastFrame.display, SCREEN_WIDTH, SCREEN_HEIGHT,
                         lastFrame.levels, error, static_cast<int>(errorSize));
}

void ForgetScreenshot() {
  screenshotPath.clear();
  lastFrame = {};
}

bool OpenShots(const ViewerOptions&, char*, size_t) {
  nextShot = 1;
  return true;
}

// Writes the display as the first free shotNNNN.png of the current folder
// (the world's). The name is claimed atomically when the finished file is
// renamed to it, so two viewers in one folder never write the same name.
// The console stays untouched; the host shows the result (a window's title).
bool TakeShot(const PresentedFrame& shown, char*, size_t) {
  static OutputFile shot;  // 12 KiB: kept off the stack
  char error[160];
  char message[160];
  char name[32];
  std::snprintf(name, sizeof name, "shot%04d.png", nextShot);
  bool ok = OpenOutput(&shot, name, OUTPUT_NEW_NAME | OUTPUT_IN_CURRENT_FOLDER, error, sizeof error);
  if (ok &&
      !EncodeIndexedPng(WriteOutputSink, &shot, shown.display, SCREEN_WIDTH, SCREEN_HEIGHT, shown.levels) &&
      shot.writeErrno == 0) {
    DiscardOutput(&shot);
    std::snprintf(error, sizeof error, "%s: cannot encode the PNG", name);
    ok = false;
  }
  ok = ok && CloseOutput(&shot, OutputSync::File, error, sizeof error);
  bool taken = true;
  int number = nextShot;
  for (; ok && taken && number <= 9999; ++number) {
    std::snprintf(name, sizeof name, "shot%04d.png", number);
    ok = PlaceOutputNew(&shot, name, &taken, error, sizeof error);
  }
  if (!ok) {
    std::snprintf(message, sizeof message, "%s", error);
  } else if (taken) {
    DiscardOutput(&shot);
    std::snprintf(message, sizeof message, "no free screenshot name (shot0001.png to shot9999.png taken)");
  } else {
    nextShot = number;
    std::snprintf(message, sizeof message, "saved %s", name);
  }
  if (activeHost->note) activeHost->note(message);
  return true;
}

}  // namespace

const FrameSink screenshotSink = {
    .name = "screenshot",
    .path = &ViewerOptions::screenshot,
    .takes = SinkTakes::EVERY_FRAME,
    .open = OpenScreenshot,
    .take = KeepLastFrame,
    .finish = WriteScreenshot,
    .abandon = ForgetScreenshot,
};

const FrameSink shotSink = {
    .name = "shots",
    .path = nullptr,  // always on: the host asks
    .takes = SinkTakes::ON_REQUEST,
    .open = OpenShots,
    .take = TakeShot,
};
