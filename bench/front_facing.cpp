// Counts the front-facing polygons of every frame of a scripted run, the
// number the viewer shows as polygons=N, without drawing anything: the
// world is loaded and turned as the loop does and each frame runs the
// pipeline up to the back-face cull.
//   front_facing FOLDER SCRIPT [FRAMES]
// Prints "front-facing: mean M, min A, max B over N frames". The script
// may only move the mouse (it turns object 0); FRAMES ends the run early.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/harness.h"
#include "app/main_loop.h"
#include "math/trig.h"
#include "render/stages.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "video/framebuffer.h"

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
  if (chdir(argv[1]) != 0) return Fail(std::string(argv[1]) + ": cannot change to folder");
  std::ifstream in("world.wdb", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string world = text.str();
  if (!in) return Fail(std::string(argv[1]) + "/world.wdb: cannot read");
  BuildRowTable();
  BuildTrigTables();
  if (!ParseWorld("world.wdb", world.c_str(), world.size(), WORLD_LOAD_OBJECTS)) return Fail(loadError);
  if (objectCount < 1 || !BuildHierarchy() || !ReserveFrameTables()) return Fail("cannot set up the world");

  // Object 0 turns as the loop turns the selected object.
  int ax = objects[0].angleX, ay = objects[0].angleY, az = objects[0].angleZ;
  long frames = 0, sum = 0, low = LONG_MAX, high = 0;
  for (bool last = false; !last;) {
    LoopInput input;
    ReadLoopInput(&input, &last);
    if (input.key >= 0) return Fail(std::string(argv[2]) + ": keys are not supported, only mouse motion");
    const int hx = input.dx >> 1, hy = input.dy >> 1;
    if (input.buttons & 1) az += hy;
    ax = WrapAngle(ax + hy);
    ay = WrapAngle(ay + hx);
    az = WrapAngle(az);
    objects[0].angleX = ax;
    objects[0].angleY = ay;
    objects[0].angleZ = az;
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
