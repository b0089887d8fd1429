/* The WebAssembly module of the npm package: the engine's C API, linked
 * from the engine library, and the record layout its JavaScript side
 * (engine.js) writes for ve_load_files. */
#include <stddef.h>

#include "include/viewer/engine.h"

_Static_assert(sizeof(void*) == 4, "engine.js writes 32-bit pointers");
_Static_assert(sizeof(ve_file) == 12 && offsetof(ve_file, name) == 0 && offsetof(ve_file, data) == 4 &&
                   offsetof(ve_file, size) == 8,
               "engine.js writes ve_file as name, data, size at 0, 4, 8");
_Static_assert(sizeof(ve_camera) == 24, "engine.js reads ve_camera as six 32-bit numbers");
