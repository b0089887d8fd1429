/*
 * Checks a world, turns it into text and works out angles and camera positions to put in it.
 * CheckWorld stops at the first broken rule, and FormatWorld tests nothing itself, so a world
 * should pass the check before it is formatted. AngleIndex and FrameSphere stand apart from both
 * and keep no state; a position from FrameSphere still has to pass CheckWorld like any other.
 */
#include "tools/world_file.h"

#include <cmath>
#include <cstdio>

#include "render/view.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Screen geometry of the viewer: pixels per unit of y/z, rows between the
// view axis and the first bottom status row, and the depth of the near plane.
constexpr int FIRST_STATUS_ROW = 182;
constexpr double PIXELS_PER_Y = PROJECTION_SCALE_Y / 65536.0;
constexpr double ROWS_BELOW_CENTRE = FIRST_STATUS_ROW - 1 - SCREEN_CENTER_Y;
constexpr double NEAR_PLANE = NEAR_Z / 65536.0;
// Stops the build when the view constants change, because the framing below depends on them: 182 -
// 1 - 100 gives the 81 rows.
static_assert(ROWS_BELOW_CENTRE == 81.0 && NEAR_PLANE == 256.0);

// NaN fails both comparisons, so it is refused along with the infinities.
bool InsideFixed(double v) { return v > -32768.0 && v < 32768.0; }

void AppendNumber(std::string* out, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %.4f", v);
  *out += buffer;
}

}  // namespace

bool CheckWorld(const World& world, std::string* error) {
  if (world.objects.empty()) {
    *error = "a world needs at least one object";
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (!InsideFixed(world.camera[i]) || !InsideFixed(world.focus[i])) {
      *error = "camera or focus position outside -32768..32768";
      return false;
    }
  }
  for (size_t k = 0; k < world.objects.size(); ++k) {
    const WorldObject& o = world.objects[k];
    std::string which = "object " + std::to_string(k) + " (" + o.file + ")";
    if (o.file.empty() || o.file.size() > 159) {
      *error = which + ": file name must have 1 to 159 characters";
      return false;
    }
    for (char c : o.file) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        *error = which + ": file name must not contain white space";
        return false;
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (!InsideFixed(o.position[i])) {
        *error = which + ": position outside -32768..32768";
        return false;
      }
      if (o.angles[i] < 0 || o.angles[i] > 1023) {
        *error = which + ": angle outside 0..1023";
        return false;
      }
    }
  }
  return true;
}

std::string FormatWorld(const World& world) {
  std::string out = "camera =";
  for (double v : world.camera) AppendNumber(&out, v);
  for (double v : world.focus) AppendNumber(&out, v);
  AppendNumber(&out, 0.0);  // the seventh number is read and echoed, nothing more
  out += "\nobjects = " + std::to_string(world.objects.size()) + "\n";
  for (const WorldObject& o : world.objects) {
    out += o.file + " =";
    for (double v : o.position) AppendNumber(&out, v);
    for (int a : o.angles) out += " " + std::to_string(a);
    out += "\n";
  }
  return out;
}

int AngleIndex(double degrees) {
  // The remainder keeps the sign of its dividend, hence the correction below: -90 degrees gives
  // -256, then 768. Rounding comes before the wrap, so 359.9 degrees rounds to 1024 and becomes 0,
  // not an index out of range.
  long index = std::lround(degrees * 1024.0 / 360.0) % 1024;
  if (index < 0) index += 1024;
  return static_cast<int>(index);
}

std::array<double, 3> FrameSphere(const std::array<double, 3>& focus, double radius, double azimuthDeg,
                                  double elevationDeg) {
  // The sphere's silhouette must stay within the rows above the bottom status
  // lines (the tighter of the two half-heights); 8% more distance as margin.
  double tanHalf = ROWS_BELOW_CENTRE / PIXELS_PER_Y;
  // The line of sight that grazes the sphere meets its radius at a right angle, so radius /
  // distance is the sine of the half angle. Using the tangent would put the camera too close and
  // cut off the rim.
  double sinHalf = tanHalf / std::sqrt(1.0 + tanHalf * tanHalf);
  double distance = radius / (sinHalf * 0.92);
  // A small sphere would otherwise bring the camera so close that the near plane cuts it. The
  // nearest point stays at least 256 + 32 = 288 units away: radius 10 gives a distance of 298 or
  // more.
  distance = std::fmax(distance, radius + NEAR_PLANE + 32.0);
  double az = azimuthDeg * PI / 180.0, el = elevationDeg * PI / 180.0;
  return {focus[0] + distance * std::sin(az) * std::cos(el), focus[1] + distance * std::sin(el),
          focus[2] - distance * std::cos(az) * std::cos(el)};
}
