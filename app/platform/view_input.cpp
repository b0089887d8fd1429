// Gathered camera gestures: totals in the loop's units with their fractions.
#include "app/platform/view_input.h"

#include <cmath>

namespace {

struct Gathered {
  double yaw, pitch, zoom, panX, panY;  // loop units, fractions included
};
Gathered gathered = {};

// The whole part of a total (towards zero, clamped), leaving the fraction.
int Take(double* total) {
  double whole = std::trunc(*total);
  if (whole > 32767) whole = 32767;
  if (whole < -32768) whole = -32768;
  *total -= whole;
  // A total far beyond one iteration's range is dropped, not carried on.
  if (*total >= 1 || *total <= -1) *total = 0;
  return static_cast<int>(whole);
}

}  // namespace

void AddOrbitDrag(double dx, double dy) {
  gathered.yaw += dx * ORBIT_UNITS_PER_PIXEL;
  gathered.pitch += dy * ORBIT_UNITS_PER_PIXEL;
}

void AddPanDrag(double dx, double dy) {
  gathered.panX += dx;
  gathered.panY += dy;
}

void AddZoomNotches(double notches) { gathered.zoom += notches * ZOOM_STEPS_PER_WHEEL_NOTCH; }

void TakeViewMoves(int* orbitYaw, int* orbitPitch, int* zoom, int* panX, int* panY) {
  *orbitYaw = Take(&gathered.yaw);
  *orbitPitch = Take(&gathered.pitch);
  *zoom = Take(&gathered.zoom);
  *panX = Take(&gathered.panX);
  *panY = Take(&gathered.panY);
}

void ResetViewInput() { gathered = {}; }
