// World database (text) and object file (binary) loaders: the files read
// through the one reader (files/input.h), decoded by their codecs
// (formats/world_file.h, formats/object_file.h), echoed to the console and
// put into the scene tables. Positions become trunc(value * 65536), angles
// are truncated; a vertex of file words (w0, w1, w2) is (-w0, w2, -w1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/input.h"
#include "scene/scene.h"

constexpr int LOAD_ERROR_SIZE = 512;

// Why the last load failed: "file[:line]: what is wrong"; empty after success.
// After LoadWorldDatabase, LoadWorldFrom and LoadObject its control
// characters are escaped (formats/text_escape.h), as in the echo of names.
extern char loadError[LOAD_ERROR_SIZE];

// Reads the world and every object file it names, echoing each line to the
// console. 1 on success, 0 on the first failure (reason in loadError).
int LoadWorldDatabase(const char* path);

// LoadWorldDatabase with the world file name and its object files read
// from source (files/input.h): the echo names them as the world does, the
// messages by their paths in source (folder/name).
int LoadWorldFrom(const InputSource& source, const char* name);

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
