/*
 * Links the loaded objects into a tree and carries their matrices down it, from angles and
 * position to camera-space vertices. BuildHierarchy needs a loaded object table and has to run
 * before UpdateWorldMatrix, which follows its links. BuildLocalMatrix must come before
 * UpdateWorldMatrix too, because the latter reads the local matrix of every object it visits.
 */
#include "scene/hierarchy.h"

#include <new>

// Clears firstChild, so a parent must be attached before its own children. New children go to the
// head of the list: in a full tree object 0 ends up with 11, 8, 5, 2, 1.
void AttachObject(Object* obj, Object* parent) {
  obj->parent = parent;
  obj->firstChild = nullptr;
  if (parent) {
    obj->nextSibling = parent->firstChild;
    parent->firstChild = obj;
    obj->worldMatrix = parent->worldMatrix;
  } else {
    obj->nextSibling = nullptr;
    MatrixIdentity(obj->worldMatrix);
  }
}

namespace {

void AttachIfPresent(int child, int parent) {
  if (child < objectCount && parent < objectCount) AttachObject(&objects[child], &objects[parent]);
}

}  // namespace

bool BuildHierarchy() {
  for (int i = 0; i < objectCount; ++i) {
    objects[i].firstChild = nullptr;
    objects[i].nextSibling = nullptr;
    objects[i].parent = nullptr;
  }
  AttachIfPresent(1, 0);
  for (int k = 0; k < 4; ++k) {
    AttachIfPresent(2 + 3 * k, 0);
    AttachIfPresent(3 + 3 * k, 2 + 3 * k);
    AttachIfPresent(4 + 3 * k, 3 + 3 * k);
  }
  // Object 0 plus 14 and up: 20 objects give 7 roots, 0 and 14..19.
  int roots = objectCount > 14 ? objectCount - 13 : (objectCount > 0 ? 1 : 0);
  delete[] rootObjects;
  rootObjects = new (std::nothrow) int[roots > 0 ? roots : 1];
  if (!rootObjects) return false;
  rootCount = 0;
  if (objectCount > 0) rootObjects[rootCount++] = 0;
  for (int i = 14; i < objectCount; ++i) {
    MatrixIdentity(objects[i].worldMatrix);
    rootObjects[rootCount++] = i;
  }
  return true;
}

// Row vectors meet the leftmost matrix first, so the translation, multiplied in last, is not
// turned by the object's own angles.
void BuildLocalMatrix(Object* obj) {
  Matrix rx, ry, rz, a, b, t;
  MatrixRotateX(obj->angleX, rx);
  MatrixRotateY(obj->angleY, ry);
  MatrixRotateZ(obj->angleZ, rz);
  MatrixIdentity(t);
  t.m[3][0] = obj->posX;
  t.m[3][1] = obj->posY;
  t.m[3][2] = obj->posZ;
  MatrixMultiply(ry, rx, a);
  MatrixMultiply(a, rz, b);
  MatrixMultiply(b, t, obj->localMatrix);
}

void UpdateWorldMatrix(Object* obj) {
  if (obj->parent) {
    MatrixMultiply(obj->localMatrix, obj->parent->worldMatrix, obj->worldMatrix);
  } else {
    obj->worldMatrix = obj->localMatrix;
  }
  for (Object* child = obj->firstChild; child; child = child->nextSibling) UpdateWorldMatrix(child);
}

void TransformVertices(Object* obj, const Matrix& m) { TransformVertexRange(obj, m, 0, obj->vertexCount); }

void TransformVertexRange(Object* obj, const Matrix& m, int first, int end) {
  const Fixed m00 = m.m[0][0], m10 = m.m[1][0], m20 = m.m[2][0], m30 = m.m[3][0];
  const Fixed m01 = m.m[0][1], m11 = m.m[1][1], m21 = m.m[2][1], m31 = m.m[3][1];
  const Fixed m02 = m.m[0][2], m12 = m.m[1][2], m22 = m.m[2][2], m32 = m.m[3][2];
  Vertex* v = obj->vertices + first;
  for (int i = first; i < end; ++i, ++v) {
    Fixed x = v->x, y = v->y, z = v->z;
    // Negated after m30 is added, so the translation is mirrored too.
    v->cx = WrapNeg(WrapAdd(WrapAdd(WrapAdd(FixedMul(x, m00), FixedMul(y, m10)), FixedMul(z, m20)), m30));
    v->cy = WrapAdd(WrapAdd(WrapAdd(FixedMul(x, m01), FixedMul(y, m11)), FixedMul(z, m21)), m31);
    v->cz = WrapAdd(WrapAdd(WrapAdd(FixedMul(x, m02), FixedMul(y, m12)), FixedMul(z, m22)), m32);
  }
}
