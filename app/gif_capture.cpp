#include "app/gif_capture.h"

#include <cstdio>
#include <cstring>

#include "app/frame_sinks.h"
#include "app/pictures.h"
#include "app/platform/clock.h"
#include "app/platform/display.h"
#include "app/platform/vga.h"
#include "app/turntable.h"
#include "files/image_output.h"
#include "files/output.h"
#include "formats/gif_write.h"

namespace {

constexpr int64_t NANOS_PER_CENTISECOND = 10000000;

GifAnimation* animation = nullptr;
OutputFile output;  // opened at the start, so the destination is checked before the run
bool fixedRate = false;
bool failed = false;
char failure[4400];
uint8_t pending[DISPLAY_BYTES];  // the latest frame, stored when the next one shows
uint8_t pendingLevels[768];
bool havePending = false;
int64_t firstNanos = 0;  // when the first frame was presented
int64_t storedCs = 0;    // playing time of the frames stored so far, centiseconds
long captured = 0;       // frames handed to the capture

// The delay of the pending frame, which the viewer showed until `now`,
// rounded on the running total so that the playing time keeps up with the
// loop's time as far as the shortest delay allows. Time beyond the longest
// delay is dropped, not made up by the frames after it.
int PendingDelay(int64_t now) {
  if (fixedRate) return GIF_HEADLESS_DELAY;
  const int64_t due = (now - firstNanos + NANOS_PER_CENTISECOND / 2) / NANOS_PER_CENTISECOND;
  int64_t delay = due - storedCs;
  if (delay < GIF_MIN_DELAY) delay = GIF_MIN_DELAY;
  if (delay > GIF_MAX_DELAY) {
    firstNanos += (delay - GIF_MAX_DELAY) * NANOS_PER_CENTISECOND;
    delay = GIF_MAX_DELAY;
  }
  return static_cast<int>(delay);
}

void StorePending(int64_t now) {
  const int delay = PendingDelay(now);
  storedCs += delay;
  if (!GifAddFrame(animation, ScaledPicture(pending), pendingLevels, delay, failure, sizeof failure))
    failed = true;
}

}  // namespace

bool StartGifCapture(const char* path, bool fixed, char* error, size_t errorSize) {
  if (!OpenOutput(&output, path, OUTPUT_DEFAULT, error, errorSize)) return false;
  animation =
      GifBegin(PictureWidth(pictureShape), PictureHeight(pictureShape), error, static_cast<int>(errorSize));
  if (!animation) {
    DiscardOutput(&output);
    return false;
  }
  fixedRate = fixed;
  failed = false;
  havePending = false;
  storedCs = 0;
  captured = 0;
  return true;
}

void CaptureGifFrame(const uint8_t* frame) {
  if (!animation || failed) return;
  if (TurntableOn()) {
    // A turn's frames play at its own pace, known in advance.
    const int delay = TurntableGifDelay(captured++);
    if (delay > 0 && !GifAddFrame(animation, ScaledPicture(frame), dacLevels, delay, failure, sizeof failure))
      failed = true;
    return;
  }
  const int64_t now = ClockNanos();
  if (havePending) {
    StorePending(now);
  } else {
    firstNanos = now;
  }
  std::memcpy(pending, frame, sizeof pending);
  std::memcpy(pendingLevels, dacLevels, sizeof pendingLevels);
  havePending = true;
}

bool FinishGifCapture(char* error, size_t errorSize) {
  if (!animation) return true;
  if (havePending && !failed) StorePending(ClockNanos());
  bool ok = !failed;
  if (ok) {
    ok = GifFinishOutput(animation, &output, error, static_cast<int>(errorSize));
  } else {
    GifDiscard(animation);
    DiscardOutput(&output);
    std::snprintf(error, errorSize, "%s: %s", output.path, failure);
  }
  animation = nullptr;
  return ok;
}

void DiscardGifCapture() {
  if (animation) GifDiscard(animation);
  animation = nullptr;
  DiscardOutput(&output);
}

namespace {

bool OpenGif(const ViewerOptions& options, char* error, size_t errorSize) {
  return StartGifCapture(options.gif.c_str(), Headless(options), error, errorSize);
}

bool TakeGif(const PresentedFrame& frame, char*, size_t) {
  CaptureGifFrame(PictureSource(frame, PictureOf::FRAME));
  return true;
}

}  // namespace

// Listed in the table of frame_sinks.cpp.
extern const FrameSink gifSink = {
    .name = "gif",
    .takes = SinkTakes::EVERY_FRAME,
    .open = OpenGif,
    .take = TakeGif,
    .finish = FinishGifCapture,
    .abandon = DiscardGifCapture,
};
