/*
 * Defines the global scene tables and tears them down in nested steps, from whole scene to one
 * object's normals, nulling each freed pointer so that a repeated call deletes only nulls.
 */
#include "scene/scene.h"

Object* objects = nullptr;
int objectCount = 0;
int* rootObjects = nullptr;
int rootCount = 0;
Fixed cameraX = 0, cameraY = 0, cameraZ = 0;
Fixed focusX = 0, focusY = 0, focusZ = 0;

void FreeCornerNormals(Object* obj) {
  delete[] obj->normals;
  delete[] obj->cornerNormals;
  delete[] obj->normalLight;
  obj->normals = nullptr;
  obj->cornerNormals = nullptr;
  obj->normalLight = nullptr;
  obj->normalCount = 0;
}

void FreeObject(Object* obj) {
  delete[] obj->vertices;
  delete[] obj->polygons;
  obj->vertices = nullptr;
  obj->polygons = nullptr;
  FreeCornerNormals(obj);
}

void FreeWorld() {
  // Object has no destructor, so each element's arrays must go before the table that holds their
  // only owning pointers.
  for (int i = 0; i < objectCount && objects; ++i) FreeObject(&objects[i]);
  delete[] objects;
  delete[] rootObjects;
  objects = nullptr;
  rootObjects = nullptr;
  objectCount = 0;
  rootCount = 0;
}

void ResetScene() {
  FreeWorld();
  cameraX = cameraY = cameraZ = 0;
  focusX = focusY = focusZ = 0;
}
