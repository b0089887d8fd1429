#include "scene/scene.h"

Object* objects = nullptr;
int objectCount = 0;
int* rootObjects = nullptr;
int rootCount = 0;
Fixed cameraX = 0, cameraY = 0, cameraZ = 0;
Fixed focusX = 0, focusY = 0, focusZ = 0;
