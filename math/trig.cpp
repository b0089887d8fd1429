/*
 * Tabulates cosine and sine for the matrix rotations; entries stay zero until BuildTrigTables
 * runs, so call it first.
 */
#include "math/trig.h"

#include <cmath>

Fixed cosTable[ANGLE_COUNT];
Fixed sinTable[ANGLE_COUNT];

void BuildTrigTables() {
  for (int i = 0; i < ANGLE_COUNT; ++i) {
    double angle = i * 360.0 * (1.0 / 1024.0) * 3.14159265 / 180.0;
    cosTable[i] = static_cast<Fixed>(std::cos(angle) * 65536.0);
    sinTable[i] = static_cast<Fixed>(std::sin(angle) * 65536.0);
  }
}
