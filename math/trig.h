// Angle tables: 1024 angle units to the full turn, entries in 16.16 Fixed.
#pragma once

#include "math/fixed.h"

constexpr int ANGLE_COUNT = 1024;  // angle index 0..1023

extern Fixed cosTable[ANGLE_COUNT];  // cos(i * 2pi / 1024) * 65536, truncated
extern Fixed sinTable[ANGLE_COUNT];  // sin(i * 2pi / 1024) * 65536, truncated

// Fills both tables. The angle uses pi as 3.14159265, evaluated in double
// precision left to right, so the quarter turns come out exact.
void BuildTrigTables();
