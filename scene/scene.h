// Scene records and the global scene tables.
//
// Every object owns one vertex array and one triangle array, allocated once
// while the world loads and never freed. Pointers between records (corners,
// tree links, texture) do not own.
#pragma once

#include <cstdint>

#include "math/fixed.h"
#include "math/matrix.h"

constexpr int OBJECT_NAME_SIZE = 160;  // including the terminating NUL
constexpr int CLIP_SLOTS = 4;          // near clipping of a triangle yields at most 4 corners

struct Vertex {
  Fixed x, y, z;     // model space
  Fixed cx, cy, cz;  // camera space (x already mirrored), rewritten every frame
  int sx, sy;        // screen position, set by ProjectObject when cz >= NEAR_Z
};

// One corner of a near-clipped triangle.
struct ClipVertex {
  Fixed x, y, z;         // camera space; z >= NEAR_Z after clipping
  int u, v;              // texel column and row
  int sx, sy;            // screen column and row, row 0 at the top
  int depth;             // integer part of z
  const Vertex* source;  // the corner this entry copies, or null for an intersection
};

struct TexCoord {
  int u, v;  // texels
};

// A unit normal in model space, 16.16 (length 65536 give or take rounding;
// all zero for a corner of triangles without area).
struct Normal {
  Fixed x, y, z;
};

// One triangle; corners in file order fix its winding.
// What every frame reads of every triangle comes first (corners, texture
// corners, texture: 56 bytes), so that the frame's pass over the triangles
// touches one cache line of each where it can.
struct Polygon {
  Vertex* v[3];                 // corners, into the owning object's vertices
  TexCoord uv[3];               // per corner, in the order of v
  const uint8_t* texture;       // 320x200 texels sampled by the textured fill
  int clipCount;                // valid entries of clip: 0, 3 or 4
  int depthKey;                 // (nearest + farthest corner depth) >> 1
  ClipVertex clip[CLIP_SLOTS];  // clipped outline; entries past clipCount are stale
  uint8_t color;                // palette index from the object file
  // The lit mode's light, 0 (none) .. 255 (full): per corner in the order
  // of v, and per clip entry (interpolated where the near plane cuts). Both
  // fit the record's tail padding; rewritten every lit frame.
  uint8_t light[3];
  uint8_t clipLight[CLIP_SLOTS];
};
static_assert(sizeof(void*) != 8 || sizeof(Polygon) == 232, "the lights stay in the record's tail padding");

struct Object {
  int vertexCount;
  Vertex* vertices;
  int polygonCount;
  Polygon* polygons;
  Fixed posX, posY, posZ;       // origin in the parent's frame (world for a root)
  int angleX, angleY, angleZ;   // angle indices 0..1023
  Matrix viewMatrix;            // object to camera space
  Matrix localMatrix;           // object to parent space
  Matrix worldMatrix;           // object to world space
  Object* parent;               // null for a root
  Object* firstChild;           // newest attached child
  Object* nextSibling;          // next child of the same parent
  char name[OBJECT_NAME_SIZE];  // object file path as written in the world file
  bool ownTexels;               // its file carried texture coordinates: start-up keeps them
  // Smoothed corner normals (scene/normals.h), made at load: cornerNormals
  // holds 3 indices into normals per polygon, in the order of its corners
  // (null when none were made: every corner then takes full light), and
  // normalLight the light of each normal in the current lit frame.
  int normalCount;
  Normal* normals;
  uint32_t* cornerNormals;
  uint8_t* normalLight;
};

extern Object* objects;  // all objects in world-file order
extern int objectCount;
extern int* rootObjects;  // indices of the roots, walked in order
extern int rootCount;
extern Fixed cameraX, cameraY, cameraZ;  // camera position, world space
extern Fixed focusX, focusY, focusZ;     // the world point the camera looks at

// Frees the arrays one object owns and leaves them null.
void FreeObject(Object* obj);
// Frees the lit mode's corner normals alone (normals, cornerNormals,
// normalLight), leaving them null and normalCount 0.
void FreeCornerNormals(Object* obj);
// Frees the scene tables (tests and the fuzzer load many worlds).
void FreeWorld();
// FreeWorld, and the camera and focus back at the origin (tests).
void ResetScene();
