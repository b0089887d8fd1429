// The fixed object tree and the per-frame object transforms.
//
// Object 0 is the root; object 1 and the chains 2-3-4, 5-6-7, 8-9-10 and
// 11-12-13 hang from it. Objects 14 and up are roots of their own. In a world
// of fewer than 14 objects only the links whose both ends exist are made.
#pragma once

#include "math/matrix.h"
#include "scene/scene.h"

// Links obj as the newest child of parent (or as a root when parent is null)
// and gives it a starting worldMatrix.
void AttachObject(Object* obj, Object* parent);

// Clears every link, builds the tree and fills rootObjects (allocated here,
// once) and rootCount. Returns false when the root table cannot be allocated.
bool BuildHierarchy();

// localMatrix = ((RY x RX) x RZ) x T from the angles and the position.
void BuildLocalMatrix(Object* obj);

// worldMatrix of obj and of everything below it, parents first.
void UpdateWorldMatrix(Object* obj);

// Camera-space coordinates of every vertex: the row (x, y, z, 1) times m,
// with the x result negated (the camera's mirror).
void TransformVertices(Object* obj, const Matrix& m);
// The same for the vertices first..end - 1 of obj only.
void TransformVertexRange(Object* obj, const Matrix& m, int first, int end);
