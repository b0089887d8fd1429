#include "tools/framing.h"

#include <cmath>

#include "render/view.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Screen geometry of the viewer: pixels per unit of y/z, rows between the
// view axis and the first bottom status row, and the depth of the near plane.
constexpr int FIRST_STATUS_ROW = 182;
constexpr double PIXELS_PER_Y = PROJECTION_SCALE_Y / 65536.0;
constexpr double ROWS_BELOW_CENTRE = FIRST_STATUS_ROW - 1 - SCREEN_CENTER_Y;
constexpr double NEAR_PLANE = NEAR_Z / 65536.0;
static_assert(ROWS_BELOW_CENTRE == 81.0 && NEAR_PLANE == 256.0);

}  // namespace

int AngleIndex(double degrees) {
  long index = std::lround(degrees * 1024.0 / 360.0) % 1024;
  if (index < 0) index += 1024;
  return static_cast<int>(index);
}

std::array<double, 3> FrameSphere(const std::array<double, 3>& focus, double radius, double azimuthDeg,
                                  double elevationDeg) {
  // The sphere's silhouette must stay within the rows above the bottom status
  // lines (the tighter of the two half-heights); 8% more distance as margin.
  double tanHalf = ROWS_BELOW_CENTRE / PIXELS_PER_Y;
  double sinHalf = tanHalf / std::sqrt(1.0 + tanHalf * tanHalf);
  double distance = radius / (sinHalf * 0.92);
  distance = std::fmax(distance, radius + NEAR_PLANE + 32.0);
  double az = azimuthDeg * PI / 180.0, el = elevationDeg * PI / 180.0;
  return {focus[0] + distance * std::sin(az) * std::cos(el), focus[1] + distance * std::sin(el),
          focus[2] - distance * std::cos(az) * std::cos(el)};
}
