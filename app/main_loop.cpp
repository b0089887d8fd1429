#include "app/main_loop.h"

#include <cstdio>

#include "app/harness.h"
#include "app/overlay.h"
#include "app/platform/clock.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/notices.h"
#include "math/camera_moves.h"
#include "render/render.h"
#include "render/view.h"
#include "scene/scene.h"
#include "video/font.h"

static_assert(ZOOM_STEPS_PER_NOTCH == ZOOM_STEPS_PER_WHEEL_NOTCH);
static_assert(ZOOM_MIN_DISTANCE >= NEAR_Z, "the zoom never cuts the focus away");

int64_t startTime = 0;
int64_t endTime = 0;
double frameCount = 0.0;
int16_t mouseDX = 0, mouseDY = 0;
uint32_t mouseButtons = 0;

int WrapAngle(int angle) {
  if (angle < 0) angle = 1023;
  if (angle >= 1024) angle = 0;
  return angle;
}

void ResetMainLoop() {
  startTime = endTime = 0;
  frameCount = 0.0;
  mouseDX = mouseDY = 0;
  mouseButtons = 0;
}

void ApplyViewMoves(const ViewMoves& moves) {
  CameraPose pose = {cameraX, cameraY, cameraZ, focusX, focusY, focusZ};
  if (moves.orbitYaw != 0 || moves.orbitPitch != 0)
    pose = OrbitCamera(pose, moves.orbitYaw, moves.orbitPitch);
  pose = ZoomCamera(pose, moves.zoom);
  pose = PanCamera(pose, moves.panX, moves.panY, PROJECTION_SCALE_X, PROJECTION_SCALE_Y);
  cameraX = pose.cameraX;
  cameraY = pose.cameraY;
  cameraZ = pose.cameraZ;
  focusX = pose.focusX;
  focusY = pose.focusY;
  focusZ = pose.focusZ;
}

StartView SaveStartView(int ax, int ay, int az) {
  StartView start;
  start.camera = {cameraX, cameraY, cameraZ, focusX, focusY, focusZ};
  start.ax = ax;
  start.ay = ay;
  start.az = az;
  start.angles.reserve(static_cast<size_t>(objectCount));
  for (int i = 0; i < objectCount; ++i)
    start.angles.push_back({objects[i].angleX, objects[i].angleY, objects[i].angleZ});
  return start;
}

void RestoreStartView(const StartView& start, int* ax, int* ay, int* az) {
  cameraX = start.camera.cameraX;
  cameraY = start.camera.cameraY;
  cameraZ = start.camera.cameraZ;
  focusX = start.camera.focusX;
  focusY = start.camera.focusY;
  focusZ = start.camera.focusZ;
  for (int i = 0; i < objectCount && i < static_cast<int>(start.angles.size()); ++i) {
    objects[i].angleX = start.angles[static_cast<size_t>(i)][0];
    objects[i].angleY = start.angles[static_cast<size_t>(i)][1];
    objects[i].angleZ = start.angles[static_cast<size_t>(i)][2];
  }
  *ax = start.ax;
  *ay = start.ay;
  *az = start.az;
}

void MainLoop() {
  startTime = SecondsClock();
  frameCount = 0.0;
  int selected = 0;
  bool quit = false;
  bool keyFlag = false;
  bool extended = false;  // the previous key was 0, the first code of an extended key
  bool help = false;      // the help is drawn over the display
  int ax = 0, ay = 0, az = 0;
  if (objectCount > 0) {
    ax = objects[0].angleX;
    ay = objects[0].angleY;
    az = objects[0].angleZ;
  }
  // Enter puts all of this back: the world as the loop started.
  const StartView start = SaveStartView(ax, ay, az);
  char text[80];
  for (;;) {
    LoopInput input;
    bool last = false;
    ReadLoopInput(&input, &last);
    if (input.key >= 0) {
      int code = input.key;
      if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
      keyFlag = true;
      switch (code) {
        case 27:
          quit = true;
          break;
        case RESET_KEY:
          RestoreStartView(start, &ax, &ay, &az);
          selected = 0;
          PostNotice("view reset");
          break;
        case '2':
          cameraY = WrapSub(cameraY, CAMERA_STEP);
          break;
        case '3':
          cameraZ = WrapSub(cameraZ, CAMERA_STEP);
          break;
        case '4':
          cameraX = WrapAdd(cameraX, CAMERA_STEP);
          break;
        case '6':
          cameraX = WrapSub(cameraX, CAMERA_STEP);
          break;
        case '8':
          cameraY = WrapAdd(cameraY, CAMERA_STEP);
          break;
        case '9':
          cameraZ = WrapAdd(cameraZ, CAMERA_STEP);
          break;
        case HELP_KEY:  // ?, or F5 after an extended prefix (no action)
          if (!extended) help = !help;
          break;
        case F1_SCAN_CODE:  // F1 after an extended prefix, ; without
          if (extended) help = !help;
          break;
        default:
          if (code >= 'A' && code <= 'N' && code - 'A' < objectCount) {
            selected = code - 'A';
            PostNotice("object %d selected: %s", selected, objects[selected].name);
          }
          break;
      }
      extended = code == 0;
    }
    mouseDX = input.dx;
    mouseDY = input.dy;
    mouseButtons = input.buttons;
    ViewMoves moves = input.moves;
    if (keyFlag) {
      mouseDX = 0;
      mouseDY = 0;
      moves = {};
      keyFlag = false;
    }
    ApplyViewMoves(moves);
    const int hx = static_cast<int32_t>(mouseDX) >> 1;
    const int hy = static_cast<int32_t>(mouseDY) >> 1;
    if (mouseButtons & 1) az += hy;
    ax += hy;
    ay += hx;
    ax = WrapAngle(ax);
    ay = WrapAngle(ay);
    az = WrapAngle(az);
    if (selected < objectCount) {
      objects[selected].angleX = ax;
      objects[selected].angleY = ay;
      objects[selected].angleZ = az;
    }
    RenderFrame();
    frameCount += 1.0;
    endTime = SecondsClock();
    const double rate = frameCount / DiffSeconds(endTime, startTime);
    std::snprintf(text, sizeof text, "fps=%f", rate);
    DrawText(0, 40, 15, text);
    // The help and the notices, for a host someone looks at.
    if (activeHost->canDeliverKeys) {
      ComposeOverlays(help, ClockNanos());
    } else {
      displayOverlaid = false;
    }
    const bool finalFrame = quit || last;
    if (HarnessAfterFrame(input, finalFrame) || finalFrame) break;
  }
  endTime = SecondsClock();
}
