// Worlds for the speed measurements: cube lattices of any size, a sphere and
// a fourteen-part figure of about 2,000 triangles each, and the spin script
// that turns object 0 (and so the whole world) the same way for each.
//
// Every world has 14 objects at position 0 with all angles 0, so their
// vertices are in world units and the fixed tree turns them all with
// object 0. Every part is a closed convex mesh wound to show its outside.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/object_file.h"
#include "formats/world_file.h"
#include "tools/framing.h"

struct BenchWorld {
  World world;                      // 14 objects, the camera on -z looking at the centre
  std::vector<ObjectFile> objects;  // one per world object, same order
};

// Cube lattice: half-size 20 units, centres 100 apart, centred on the
// origin; 12 triangles and 24 vertices a cube (4 a face). The cubes are
// dealt out in order, ceil or floor of NX*NY*NZ/14 an object.
constexpr double LATTICE_HALF_SIZE = 20.0;
constexpr double LATTICE_SPACING = 100.0;
// Camera distance in lattice circumradii (from the centre to a far cube
// corner): the 6 x 6 x 5 lattice is then seen from 845 units.
constexpr double LATTICE_CAMERA_RADII = 1.9174;
constexpr int BENCH_OBJECTS = 14;

// False with *error set when a count is below 1 or the lattice does not
// fit the 16.16 range the viewer needs (camera and vertices inside 32768).
bool MakeLattice(int nx, int ny, int nz, BenchWorld* out, std::string* error);

// UV sphere of radius 300, 25 stacks by 40 slices (1,920 triangles), dealt
// out over the 14 objects in triangle order, framed whole on screen.
BenchWorld MakeSphere();

// A standing figure of 14 ellipsoids (body, head, four limbs of three
// segments; 1,960 triangles), one an object in the tree's order.
BenchWorld MakeFigure();

// The loop input that turns object 0 by poses f of a 2,000-frame sweep of
// 0.5 degrees a frame about y and 0.3 about x: line i holds the mouse
// counts from pose round((i - 1) * 2000 / frames) to pose
// round(i * 2000 / frames), line 0 none. With frames = 2000 each line is
// one pose further. frames >= 1.
std::string SpinScript(int frames);

// Triangles of the whole world.
size_t TriangleCount(const BenchWorld& world);
