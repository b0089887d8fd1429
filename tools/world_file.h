// The text world file: a camera line, an object count and one line per
// object naming its object file with its position and three angles.
#pragma once

#include <array>
#include <string>
#include <vector>

struct WorldObject {
  std::string file;                // bare name of the object file, relative to the world's folder
  std::array<double, 3> position;  // in the parent's frame, world units
  std::array<int, 3> angles;       // about x, y, z; 1024 to the full turn
};

struct World {
  std::array<double, 3> camera;
  std::array<double, 3> focus;
  std::vector<WorldObject> objects;
};

// Farthest a model vertex may lie from its object's origin. A model of this
// radius, framed by FrameSphere, keeps every camera-space coordinate (camera
// distance plus radius) below 32768, the limit of the 16.16 format.
constexpr double MAX_MODEL_RADIUS = 6000.0;

// Checks the rules the viewer relies on: at least one object (the viewer's
// fixed tree gives roles to objects 0 to 13 and leaves out the places a
// smaller world does not fill), names of 1 to
// 159 characters without white space, positions strictly inside +-32768 and
// angles in 0..1023. On failure returns false with the reason.
bool CheckWorld(const World& world, std::string* error);

// The file's text. Numbers are written with four decimals; the viewer reads
// them as single-precision floats.
std::string FormatWorld(const World& world);

// Angle in degrees to an angle index in 0..1023 (rounded, wrapped).
int AngleIndex(double degrees);

// Camera position that shows a sphere of the given radius round focus whole,
// with room for the status lines at the top and bottom of the screen, from a
// direction azimuth degrees to the right of straight in front (the -z side)
// and elevation degrees above. It is always more than the near-plane distance
// away from the sphere.
std::array<double, 3> FrameSphere(const std::array<double, 3>& focus, double radius, double azimuthDeg,
                                  double elevationDeg);
