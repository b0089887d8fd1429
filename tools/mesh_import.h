// Model import through assimp: every mesh of the scene, placed by its node
// transforms, triangulated, turned into object-file vertices and triangles.
//
// Axes: the model is taken as right-handed with y up (assimp's convention;
// --up names another up axis). Its x stays world x, its y world y, and its
// z becomes world -z, so that the model keeps its handedness on screen and
// its front (+z) faces a camera on the world's -z side. In file words that
// is (w0, w1, w2) = (-x, z, y), a proper rotation, so the counter-clockwise
// front faces of the model stay front faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/object_file.h"

enum class UpAxis { PosX, NegX, PosY, NegY, PosZ, NegZ };

struct MeshOptions {
  bool split = false;   // one part per mesh instance instead of one merged part
  bool center = false;  // move the bounding-box centre to the origin
  double size = 0;      // > 0: scale so that the longest bounding-box side is this long
  double radius = 0;    // > 0: scale so that the farthest vertex is this far from the origin
  bool flip = false;    // reverse every triangle's winding
  uint8_t color = 15;   // colour byte of every triangle
  UpAxis up = UpAxis::PosY;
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
};

// Parses an --up value: x, y, z with an optional sign. Returns false if bad.
bool ParseUpAxis(const std::string& text, UpAxis* axis);

// Reads the model at path. On failure returns false with "path: reason".
bool ImportMesh(const std::string& path, const MeshOptions& options, std::vector<MeshPart>* parts,
                MeshReport* report, std::string* error);
