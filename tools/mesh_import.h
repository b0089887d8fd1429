// Model import through assimp: every mesh of the scene, placed by its node
// transforms, triangulated, turned into object-file vertices and triangles.
//
// Axes: the model is taken as right-handed, with the up axis its file
// declares (glTF is y-up; assimp turns Collada to y-up itself; FBX names
// its up in metadata), y when it declares none, or the one --up names. Its x stays world x, its y world y,
// and its z becomes world -z, so that the model keeps its handedness on screen and its front (+z) faces a
// camera on the world's -z side. In file words that is (w0, w1, w2) = (-x, z, y), a proper rotation, so the
// counter-clockwise front faces of the model stay front faces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/object_file.h"
#include "tools/shade.h"

enum class UpAxis { PosX, NegX, PosY, NegY, PosZ, NegZ };
constexpr UpAxis ALL_UP_AXES[6] = {UpAxis::PosX, UpAxis::NegX, UpAxis::PosY,
                                   UpAxis::NegY, UpAxis::PosZ, UpAxis::NegZ};

struct MeshOptions {
  bool split = false;        // one part per mesh instance instead of one merged part
  bool center = false;       // move the bounding-box centre to the origin
  double size = 0;           // > 0: scale so that the longest bounding-box side is this long
  double radius = 0;         // > 0: scale so that the farthest vertex is this far from the origin
  bool flip = false;         // reverse every triangle's winding, after the closed parts are wound outward
  int color = -1;            // 0..255: the colour byte of every triangle; -1: shaded
  ShadeRamp ramp;            // count > 0: shade into this ramp; 0: the shade palette's ramp of each hue
  std::optional<UpAxis> up;  // none: the file's own up axis, y when it declares none
};

struct MeshPart {
  std::string name;
  ObjectFile object;
};

struct MeshReport {
  std::array<double, 3> min{}, max{};  // bounds in world axes (x right, y up, z away), world units
  double radius = 0;                   // farthest vertex from the origin
  double scale = 1;                    // applied to the model's units
  int droppedTriangles = 0;            // two corners on the same 16.16 point
  int emptyParts = 0;                  // meshes without triangles, left out when splitting
  int closedParts = 0;                 // edge-connected parts in which every edge joins two triangles
  int flippedParts = 0;                // closed parts that were inside out and were turned outward
  UpAxis up = UpAxis::PosY;            // the up axis used
  std::string upReason;                // why: "given with --up", "glTF files are y-up", ...
};

// Parses an --up value: x, y, z with an optional sign. Returns false if bad.
bool ParseUpAxis(const std::string& text, UpAxis* axis);

// Empty when text is an --up value, else what is wrong with it.
std::string UpAxisProblem(const std::string& text);

// "+x", "-x", "+y", ...
const char* UpAxisName(UpAxis axis);

// Winds every closed part of object outward: a part whose triangles enclose
// a negative volume (normals taken in file words, as the viewer draws them)
// is reversed. A part is closed when every edge joins exactly two of its
// triangles in opposite directions. Adds to *closed and *flipped.
void WindClosedPartsOutward(ObjectFile* object, int* closed, int* flipped);

// Reads the model at path. On failure returns false with "path: reason".
// Triangles get their colour byte from options.color, or a Lambert shade in
// their ramp, computed on the side the viewer draws.
bool ImportMesh(const std::string& path, const MeshOptions& options, std::vector<MeshPart>* parts,
                MeshReport* report, std::string* error);
