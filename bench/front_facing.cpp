// Counts the front-facing polygons of every frame of a scripted run, the
// number the viewer shows as polygons=N, without drawing anything: the
// world is loaded and turned as the loop does and each frame runs the
// pipeline up to the back-face cull.
//   front_facing FOLDER SCRIPT [FRAMES]
// Prints "front-facing: mean M, min A, max B over N frames". The script
// may only move the mouse (it turns object 0); FRAMES ends the run early.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/harness.h"
#include "engine/loop_step.h"
#include "engine/setup.h"
#include "render/stages.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "front_facing: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: front_facing FOLDER SCRIPT [FRAMES]\n");
    return 2;
  }
  char error[4400];
  if (!LoadInputScript(argv[2], error, sizeof error)) return Fail(error);
  if (argc == 4) SetIterationLimit(std::atol(argv[3]));
  std::string transcript;
  InputSource source;
  source.folder = argv[1];
  if (!LoadEngineWorld(source, &transcript, error, sizeof error)) return Fail(error);
  if (objectCount < 1) return Fail(std::string(argv[1]) + ": the world has no objects");

  // Object 0 turns as the loop turns the selected object.
  LoopState loop = StartLoopState();
  long frames = 0, sum = 0, low = LONG_MAX, high = 0;
  for (bool last = false; !last;) {
    LoopInput input;
    ReadLoopInput(&input, &last);
    if (input.key >= 0) return Fail(std::string(argv[2]) + ": keys are not supported, only mouse motion");
    ApplyLoopInput(&loop, input.key, &input.dx, &input.dy, input.buttons);
    TransformScene();
    ClipAndProjectScene();
    CullBackFaces();
    ++frames;
    sum += visibleCount;
    low = visibleCount < low ? visibleCount : low;
    high = visibleCount > high ? visibleCount : high;
  }
  std::printf("front-facing: mean %.0f, min %ld, max %ld, last %d over %ld frames\n",
              static_cast<double>(sum) / frames, low, high, visibleCount, frames);
  return 0;
}
