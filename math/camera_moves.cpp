// Orbit, zoom and pan in doubles over the Fixed pose; see camera_moves.h.
#include "math/camera_moves.h"

#include <cmath>

#include "math/trig.h"

namespace {

struct Offset {
  double x, y, z;  // camera minus focus, in Fixed units (65536 to 1.0)
};

Offset OffsetOf(const CameraPose& p) {
  return {static_cast<double>(p.cameraX) - p.focusX, static_cast<double>(p.cameraY) - p.focusY,
          static_cast<double>(p.cameraZ) - p.focusZ};
}

double Length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

double TableCos(int angle) { return cosTable[angle & (ANGLE_COUNT - 1)] / 65536.0; }
double TableSin(int angle) { return sinTable[angle & (ANGLE_COUNT - 1)] / 65536.0; }

bool Inside(double v) { return v >= -CAMERA_MOVE_LIMIT && v <= CAMERA_MOVE_LIMIT; }

// The pose with the camera at focus + offset, or the old pose when that
// leaves the limit. Truncates towards zero, as every conversion does.
CameraPose PlaceCamera(const CameraPose& pose, const Offset& o) {
  const double x = pose.focusX + o.x, y = pose.focusY + o.y, z = pose.focusZ + o.z;
  if (!Inside(x) || !Inside(y) || !Inside(z)) return pose;
  CameraPose moved = pose;
  moved.cameraX = static_cast<Fixed>(x);
  moved.cameraY = static_cast<Fixed>(y);
  moved.cameraZ = static_cast<Fixed>(z);
  return moved;
}

}  // namespace

CameraPose OrbitCamera(const CameraPose& pose, int yaw, int pitch) {
  const Offset o = OffsetOf(pose);
  const double r = Length(o.x, o.y, o.z);
  if (r == 0) return pose;
  // Horizontal direction from the focus to the camera, turned by yaw.
  double h = std::sqrt(o.x * o.x + o.z * o.z);
  double dx = 0, dz = -1;
  if (h > 0) {
    dx = o.x / h;
    dz = o.z / h;
  }
  const double c = TableCos(yaw), s = TableSin(yaw);
  double nx = dx * c + dz * s, nz = dz * c - dx * s;
  const double n = std::sqrt(nx * nx + nz * nz);
  nx /= n;
  nz /= n;
  double y = o.y;
  if (pitch != 0) {
    if (pitch > ORBIT_MAX_PITCH) pitch = ORBIT_MAX_PITCH;
    if (pitch < -ORBIT_MAX_PITCH) pitch = -ORBIT_MAX_PITCH;
    const double pc = TableCos(pitch), ps = TableSin(pitch);
    double h2 = h * pc - y * ps, y2 = h * ps + y * pc;
    const double scale = r / std::sqrt(h2 * h2 + y2 * y2);
    h2 *= scale;
    y2 *= scale;
    if (h2 < r * TableSin(ORBIT_POLE_MARGIN)) {
      // At or past a pole: stop at the margin, on the side the camera is
      // on (past the pole, the side it was heading for).
      // The table's sine and cosine are truncated: scaled back to length r.
      const bool top = y2 > 0 || (y2 == 0 && pitch > 0);
      const double ms = TableSin(ORBIT_POLE_MARGIN), mc = TableCos(ORBIT_POLE_MARGIN);
      const double unit = r / std::sqrt(ms * ms + mc * mc);
      h2 = ms * unit;
      y2 = (top ? mc : -mc) * unit;
    }
    h = h2;
    y = y2;
  }
  return PlaceCamera(pose, {nx * h, y, nz * h});
}

CameraPose ZoomCamera(const CameraPose& pose, int steps) {
  const Offset o = OffsetOf(pose);
  const double r = Length(o.x, o.y, o.z);
  if (r == 0 || steps == 0) return pose;
  if (steps > ZOOM_MAX_STEPS) steps = ZOOM_MAX_STEPS;
  if (steps < -ZOOM_MAX_STEPS) steps = -ZOOM_MAX_STEPS;
  // The share one step keeps: the eighth root of a notch's, by square roots.
  double step = ZOOM_NOTCH_KEEPS;
  static_assert(ZOOM_STEPS_PER_NOTCH == 8, "the step is three square roots of a notch");
  for (int i = 0; i < 3; ++i) step = std::sqrt(step);
  double factor = 1;
  for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) factor *= step;
  double target = steps > 0 ? r * factor : r / factor;
  if (steps > 0 && target < ZOOM_MIN_DISTANCE) {
    if (r <= ZOOM_MIN_DISTANCE) return pose;
    target = ZOOM_MIN_DISTANCE;
  }
  // Away from the focus, at most as far as the limit lets the camera go.
  double k = target / r;
  if (steps < 0) {
    const double offset[3] = {o.x, o.y, o.z},
                 focus[3] = {1.0 * pose.focusX, 1.0 * pose.focusY, 1.0 * pose.focusZ};
    for (int i = 0; i < 3; ++i) {
      if (offset[i] == 0) continue;
      const double room = ((offset[i] > 0 ? CAMERA_MOVE_LIMIT : -CAMERA_MOVE_LIMIT) - focus[i]) / offset[i];
      if (room < k) k = room;
    }
    if (k <= 1) return pose;
  }
  return PlaceCamera(pose, {o.x * k, o.y * k, o.z * k});
}

CameraPose MoveCamera(const CameraPose& pose, const CameraMoves& moves, Fixed scaleX, Fixed scaleY) {
  CameraPose p = pose;
  if (moves.orbitYaw != 0 || moves.orbitPitch != 0) p = OrbitCamera(p, moves.orbitYaw, moves.orbitPitch);
  p = ZoomCamera(p, moves.zoom);
  return PanCamera(p, moves.panX, moves.panY, scaleX, scaleY);
}

CameraPose PanCamera(const CameraPose& pose, int dx, int dy, Fixed scaleX, Fixed scaleY) {
  const Offset o = OffsetOf(pose);
  const double r = Length(o.x, o.y, o.z);
  const double h = std::sqrt(o.x * o.x + o.z * o.z);
  if (r == 0 || h == 0 || scaleX <= 0 || scaleY <= 0 || (dx == 0 && dy == 0)) return pose;
  // View direction D (camera to focus), the view's right R = up x D and its
  // up U = D x R, all unit vectors.
  const double Dx = -o.x / r, Dy = -o.y / r, Dz = -o.z / r;
  const double Rx = -o.z / h, Rz = o.x / h;
  const double Ux = Dy * Rz, Uy = Dz * Rx - Dx * Rz, Uz = -Dy * Rx;
  // World units a pixel covers at the focus's depth: distance / scale.
  const double right = -dx * r / (scaleX / 65536.0);
  const double up = dy * r / (scaleY / 65536.0);
  const double sx = Rx * right + Ux * up, sy = Uy * up, sz = Rz * right + Uz * up;
  const double moved[6] = {pose.cameraX + sx, pose.cameraY + sy, pose.cameraZ + sz,
                           pose.focusX + sx,  pose.focusY + sy,  pose.focusZ + sz};
  for (double v : moved)
    if (!Inside(v)) return pose;
  const Fixed ix = static_cast<Fixed>(sx), iy = static_cast<Fixed>(sy), iz = static_cast<Fixed>(sz);
  return {pose.cameraX + ix, pose.cameraY + iy, pose.cameraZ + iz,
          pose.focusX + ix,  pose.focusY + iy,  pose.focusZ + iz};
}
