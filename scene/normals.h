// Corner normals for the lit mode, made once from an object's triangles.
//
// Each corner's normal is the mean of the unit normals of the triangles
// that meet at its model position (whichever vertex records they use)
// and face within CREASE_DEGREES of its own triangle, so that smooth
// surfaces shade smoothly across their triangles while creases stay crisp.
// A normal points out of the triangle's drawn side. Integer arithmetic
// only (16.16 and 64-bit), so every platform makes the same normals.
#pragma once

#include "scene/scene.h"

constexpr int CREASE_DEGREES = 40;
constexpr Fixed CREASE_COSINE = 50203;  // cos 40 degrees, 16.16
// Positions where more corners than this meet take their own triangle's
// normal (bounds the work on degenerate files).
constexpr int NORMAL_GROUP_LIMIT = 64;

// Fills obj's normals, normalCount, cornerNormals and normalLight from its
// triangles, replacing any made before. False when memory runs out (the
// object then has none).
bool BuildCornerNormals(Object* obj);

// The unit normal of triangle a, b, c (model space), out of its drawn side;
// zero for a triangle without area.
Normal FaceNormal(const Vertex& a, const Vertex& b, const Vertex& c);
