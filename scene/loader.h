// World database (text) and object file (binary) loaders.
//
// world.wdb, read with scanf token semantics (a blank matches any white
// space, newlines included; numbers are single-precision floats, the count
// an integer in C base notation):
//   camera = X Y Z FX FY FZ W      camera position, focus point, unused W
//   objects = N
//   NAME = X Y Z AX AY AZ          N lines: object file, position, angles
// Positions become trunc(value * 65536) and must lie strictly inside
// +-32768; angles are truncated and must lie in 0..1023.
//
// Object file, little-endian: "ZAF", 2, 0, int32 V, V x (3 x int32 Fixed),
// int32 P, P x (3 x int32 corner index, uint8 colour). File word order per
// vertex is (-x, -z, y). Bytes after the last triangle are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/scene.h"

constexpr int LOAD_ERROR_SIZE = 512;

// Why the last load failed: "file[:line]: what is wrong"; empty after success.
extern char loadError[LOAD_ERROR_SIZE];

// Reads the world and every object file it names, echoing each line to the
// console. 1 on success, 0 on the first failure (reason in loadError).
int LoadWorldDatabase(const char* path);

// Reads one object file into obj. 1 on success, 0 on failure (loadError).
int LoadObject(const char* path, Object* obj);

// Parses an object file image already in memory (the loader and the fuzzer
// share it). Allocates obj's arrays; 1 on success, 0 with loadError set.
int ParseObject(const char* path, const uint8_t* data, size_t size, Object* obj);

// Parses a world file image in memory (the loader, the fuzzer and tests
// share it). Fills the scene tables as LoadWorldDatabase does; without
// WORLD_LOAD_OBJECTS every object is left empty, without WORLD_ECHO nothing
// is printed. text[size] must be a NUL. 1 on success, 0 with loadError set.
constexpr int WORLD_LOAD_OBJECTS = 1;
constexpr int WORLD_ECHO = 2;
int ParseWorld(const char* path, const char* text, size_t size, int flags);
