// Framing a model for the viewer: how far a vertex may lie, angles to
// indices, a camera position that shows a sphere whole.
#pragma once

#include <array>

// Farthest a model vertex may lie from its object's origin. A model of this
// radius, framed by FrameSphere, keeps every camera-space coordinate (camera
// distance plus radius) below 32768, the limit of the 16.16 format.
constexpr double MAX_MODEL_RADIUS = 6000.0;

// Angle in degrees to an angle index in 0..1023 (rounded, wrapped).
int AngleIndex(double degrees);

// Camera position that shows a sphere of the given radius round focus whole,
// with room for the status lines at the top and bottom of the screen, from a
// direction azimuth degrees to the right of straight in front (the -z side)
// and elevation degrees above. It is always more than the near-plane distance
// away from the sphere.
std::array<double, 3> FrameSphere(const std::array<double, 3>& focus, double radius, double azimuthDeg,
                                  double elevationDeg);
