// The vertex pass: camera-space and screen positions of every vertex of the
// frame's vertex chunks, in blocks over the frame threads. Internal to
// render/; see vertices.cpp for what it must equal.
#pragma once

#include "math/matrix.h"
#include "scene/scene.h"

// The shared-vertex lists of every vertex chunk of plan that repeats
// enough positions (tables.h). May throw std::bad_alloc.
void FindSharedVertices();

// Every vertex of plan's vertex chunks through its object's viewMatrix.
void RunVertexPass();
// The same for vertex chunk i alone, on the calling thread.
void TransformVertexChunk(int i);

// Screen position of the vertices first..end - 1 of obj that lie in front
// of the near plane, as ProjectObject computes them.
void ProjectVertexRange(Object* obj, int first, int end);
// Camera-space and screen positions of n model-space points through m,
// exactly as TransformVertexRange and ProjectVertexRange compute them for
// vertices at those points.
void TransformAndProjectPoints(const Matrix& m, const Fixed* x, const Fixed* y, const Fixed* z, int n,
                               Fixed* cx, Fixed* cy, Fixed* cz, int* sx, int* sy);
