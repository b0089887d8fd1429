// A model viewer's camera moves: orbit round the focus point, zoom towards
// it, pan camera and focus across the view. Pure functions of the camera
// pose. Angles come from the engine's own tables (trig.h, 1024 units to the
// turn) and the arithmetic is IEEE double addition, subtraction,
// multiplication, division and square root, each correctly rounded, with
// every conversion to Fixed truncating: every platform computes the same
// poses. World space has y up.
#pragma once

#include "math/fixed.h"

struct CameraPose {
  Fixed cameraX, cameraY, cameraZ;  // camera position, world space
  Fixed focusX, focusY, focusZ;     // the point it looks at
};

// One iteration's moves, as a window gathers them and a script carries them.
struct CameraMoves {
  int orbitYaw = 0, orbitPitch = 0;  // angle units: OrbitCamera's yaw and pitch
  int zoom = 0;                      // ZoomCamera's steps, > 0 towards the focus
  int panX = 0, panY = 0;            // PanCamera's pixels, right and down
};

// No move puts a coordinate of the camera or the focus beyond +-16384.0
// (so their differences stay inside the Fixed range): a move that would is
// not made. Nor does any move act on a camera that sits on its focus.
constexpr Fixed CAMERA_MOVE_LIMIT = 16384 * FIXED_ONE;
// The orbit keeps the camera this many angle units (about 2.8 degrees) from
// straight above or below the focus, where the look-at view collapses.
constexpr int ORBIT_POLE_MARGIN = 8;
// Pitch taken by one orbit call, at most (a quarter turn each way).
constexpr int ORBIT_MAX_PITCH = 256;
// Zoom: a wheel notch is ZOOM_STEPS_PER_NOTCH steps; ZOOM_STEPS_PER_NOTCH
// steps towards the focus leave ZOOM_NOTCH_KEEPS of the distance.
constexpr int ZOOM_STEPS_PER_NOTCH = 8;
constexpr double ZOOM_NOTCH_KEEPS = 0.9;
constexpr int ZOOM_MAX_STEPS = 1024;  // steps taken by one call, at most
// The zoom stops this far from the focus: the near plane's distance, so
// the focus point itself is never cut away.
constexpr Fixed ZOOM_MIN_DISTANCE = 256 * FIXED_ONE;

// Turns the camera round the focus at the same distance: yaw angle units
// round the world's up axis through the focus (yaw > 0 moves the camera to
// its own left, so the model seems to turn right), then pitch units up
// (> 0) or down, clamped to +-ORBIT_MAX_PITCH and stopping
// ORBIT_POLE_MARGIN short of either pole. A camera straight above or below
// its focus counts as looking along +z.
CameraPose OrbitCamera(const CameraPose& pose, int yaw, int pitch);

// Moves the camera along its line to the focus: steps > 0 towards it,
// < 0 away, each step keeping ZOOM_NOTCH_KEEPS^(1/ZOOM_STEPS_PER_NOTCH) of
// the distance (away: dividing by it); never closer than ZOOM_MIN_DISTANCE
// (a camera already closer does not move in), never through the focus;
// away, it stops where a coordinate would pass the limit.
CameraPose ZoomCamera(const CameraPose& pose, int steps);

// Moves camera and focus together across the view, as if the picture were
// dragged dx pixels right and dy pixels down at the focus's depth; scaleX
// and scaleY are the projection's pixels per unit of x/z and of y/z
// (16.16). Camera and focus get the same change, exactly. A camera looking
// straight up or down does not pan.
CameraPose PanCamera(const CameraPose& pose, int dx, int dy, Fixed scaleX, Fixed scaleY);

// All three in that order: orbit (when its yaw or pitch is not 0), zoom,
// pan; moves of 0 give the pose back unchanged.
CameraPose MoveCamera(const CameraPose& pose, const CameraMoves& moves, Fixed scaleX, Fixed scaleY);
