// The projection of ProjectObject (render/project.cpp) with one
// floating-point division and an integer correction in place of its two
// 64-bit divisions. Must equal it for every point with z >= NEAR_Z:
// tests/test_fast_path.cpp (OneDivisionProjectionMatchesTheDefinition)
// compares the two. Internal to render/.
#pragma once

#include <algorithm>
#include <cstdint>

#include "math/fixed.h"
#include "render/view.h"

// Screen column and row of a camera-space point with z >= NEAR_Z.
// |x * 65536 / z| <= 2^23 there. The double product n * (1 / z) carries a
// relative error of a few 2^-53, under 2^-28 in absolute terms, so
// truncating it is off by at most one, which the exact 64-bit remainder
// corrects; one division serves both quotients. Branch-free, so that loops
// of it vectorize.
inline void ProjectInFront(Fixed x, Fixed y, Fixed z, int* sx, int* sy) {
  const double inverse = 1.0 / z;
  int32_t qx = static_cast<int32_t>(x * 65536.0 * inverse);
  int32_t qy = static_cast<int32_t>(y * 65536.0 * inverse);
  const int64_t rx = static_cast<int64_t>(x) * 65536 - static_cast<int64_t>(qx) * z;
  const int64_t ry = static_cast<int64_t>(y) * 65536 - static_cast<int64_t>(qy) * z;
  qx += (x >= 0) ? (rx >= z) - (rx < 0) : (rx > 0) - (rx <= -static_cast<int64_t>(z));
  qy += (y >= 0) ? (ry >= z) - (ry < 0) : (ry > 0) - (ry <= -static_cast<int64_t>(z));
  *sx = SCREEN_CENTER_X + (FixedMul(qx, PROJECTION_SCALE_X) >> 16);
  *sy = SCREEN_CENTER_Y + (FixedMul(qy, PROJECTION_SCALE_Y) >> 16);
}

// The same for any point: one behind the near plane is projected as if it
// lay on it, a result the passes never read.
inline void ProjectAny(Fixed x, Fixed y, Fixed z, int* sx, int* sy) {
  ProjectInFront(x, y, std::max(z, NEAR_Z), sx, sy);
}
