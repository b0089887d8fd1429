#include "app/turntable.h"

#include <algorithm>

#include "app/gif_capture.h"
#include "scene/scene.h"

namespace {

long turnFrames = 0;  // 0: no turn
int turnCs = DEFAULT_TURN_CENTISECONDS;
long nextFrame = 0;  // the frame PoseTurntable poses next
int startAngle = 0;  // object 0's angle index before the turn

}  // namespace

void StartTurntable(long frames, int turnCentiseconds) {
  turnFrames = frames;
  turnCs = turnCentiseconds;
  nextFrame = 0;
}

void StopTurntable() { StartTurntable(0, DEFAULT_TURN_CENTISECONDS); }

bool TurntableOn() { return turnFrames > 0; }

int TurntableAngle(int start, long frame, long frames) {
  const long step = (1024 * frame + frames / 2) / frames;
  return static_cast<int>((start + step) & 1023);
}

void PoseTurntable() {
  if (turnFrames <= 0 || objectCount <= 0) return;
  if (nextFrame == 0) startAngle = objects[0].angleY;
  objects[0].angleY = TurntableAngle(startAngle, nextFrame, turnFrames);
  ++nextFrame;
}

int TurnFrameDelay(long frame, long frames, int turnCentiseconds) {
  // kept frames of the GIF, each at least GIF_MIN_DELAY long; kept frame j
  // is the turn's frame floor(j frames / kept), shown from j turn / kept.
  const long kept = std::max(1L, std::min(frames, static_cast<long>(turnCentiseconds / GIF_MIN_DELAY)));
  const long j = (frame * kept + frames - 1) / frames;
  if (frame < 0 || frame >= frames || j >= kept || j * frames / kept != frame) return 0;
  const auto startCs = [&](long k) { return (k * turnCentiseconds + kept / 2) / kept; };
  return static_cast<int>(startCs(j + 1) - startCs(j));
}

int TurntableGifDelay(long frame) { return turnFrames > 0 ? TurnFrameDelay(frame, turnFrames, turnCs) : 0; }
