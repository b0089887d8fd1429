// The installed shared library on x86-64: the C API forwarded to one of the
// engine's builds for an instruction set, chosen when the engine is first
// used by what the processor has. Each build is a module of the whole
// engine (libviewer-engine-ISA.so in the folder viewer-engine beside this
// library); they draw the same frames and differ only in speed:
//   avx512  AVX-512 F, BW and VL, BMI and BMI2 (and AVX2): the row set-up
//           and masked gathers of the fills, the vector vertex transform
//   avx2    AVX2: the vector vertex transform
//   sse2    any x86-64
// VIEWER_ENGINE_ISA=NAME in the environment asks for one of them (a name
// the processor cannot run, or that is not there, leaves none: ve_open then
// returns NULL). Nothing else is read; nothing is printed.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#pragma GCC visibility push(default)
#include "include/viewer/engine.h"
#pragma GCC visibility pop

namespace {

// Every function of the header but ve_version: (result, name, parameters,
// arguments, result without a build).
#define VE_FORWARDED(X)                                                                                      \
  X(ve_engine*, ve_open, (void), (), nullptr)                                                                \
  X(void, ve_close, (ve_engine * e), (e), )                                                                  \
  X(int, ve_load_folder, (ve_engine * e, const char* folder), (e, folder), -1)                               \
  X(int, ve_load_files, (ve_engine * e, const ve_file* files, size_t count), (e, files, count), -1)          \
  X(const char*, ve_error, (const ve_engine* e), (e), "")                                                    \
  X(const char*, ve_transcript, (const ve_engine* e), (e), "")                                               \
  X(void, ve_input, (ve_engine * e, int key, int dx, int dy, unsigned buttons), (e, key, dx, dy, buttons), ) \
  X(void, ve_input_event, (ve_engine * e, const ve_event* event), (e, event), )                              \
  X(void, ve_render, (ve_engine * e, unsigned char* pixels, ptrdiff_t pitch), (e, pixels, pitch), )          \
  X(void, ve_render_rgba, (ve_engine * e, unsigned char* rgba, ptrdiff_t pitch), (e, rgba, pitch), )         \
  X(void, ve_palette, (const ve_engine* e, unsigned char levels[768]), (e, levels), )                        \
  X(void, ve_set_status_lines, (ve_engine * e, int on), (e, on), )                                           \
  X(int, ve_set_shading, (ve_engine * e, int shading), (e, shading), -1)                                     \
  X(int, ve_get_shading, (const ve_engine* e), (e), VE_SHADING_TEXTURED)                                     \
  X(int, ve_set_threads, (ve_engine * e, int count), (e, count), 1)                                          \
  X(void, ve_get_camera, (const ve_engine* e, ve_camera* camera), (e, camera), )                             \
  X(void, ve_set_camera, (ve_engine * e, const ve_camera* camera), (e, camera), )                            \
  X(int, ve_object_count, (const ve_engine* e), (e), 0)                                                      \
  X(const char*, ve_object_name, (const ve_engine* e, int object), (e, object), nullptr)                     \
  X(int, ve_selected, (const ve_engine* e), (e), 0)                                                          \
  X(int, ve_select, (ve_engine * e, int object), (e, object), -1)                                            \
  X(int, ve_get_angles, (const ve_engine* e, int object, int angles[3]), (e, object, angles), -1)            \
  X(int, ve_set_angles, (ve_engine * e, int object, const int angles[3]), (e, object, angles), -1)

// The chosen build's functions; all null until one is loaded.
struct Build {
#define VE_POINTER(result, name, parameters, arguments, none) result(*name) parameters;
  VE_FORWARDED(VE_POINTER)
#undef VE_POINTER
};

Build build{};
bool chosen = false;  // the choice is made once

struct Isa {
  const char* name;
  bool (*runs)();
};

const Isa ISAS[] = {
    {"avx512",
     [] {
       return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx512f") &&
              __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
     }},
    {"avx2", [] { return static_cast<bool>(__builtin_cpu_supports("avx2")); }},
    {"sse2", [] { return true; }},
};

// Loads the build of isa from the folder beside this library; false (and
// nothing kept) when it is not there or lacks a function.
bool LoadBuild(const std::string& folder, const char* isa) {
  const std::string path = folder + "/viewer-engine/libviewer-engine-" + isa + ".so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return false;
  Build loaded{};
  bool complete = true;
#define VE_RESOLVE(result, name, parameters, arguments, none)                 \
  loaded.name = reinterpret_cast<result(*) parameters>(dlsym(module, #name)); \
  complete = complete && loaded.name;
  VE_FORWARDED(VE_RESOLVE)
#undef VE_RESOLVE
  if (!complete) {
    dlclose(module);
    return false;
  }
  build = loaded;
  return true;
}

// Loads the first build in ISAS that the processor runs (or the one
// VIEWER_ENGINE_ISA names).
void Choose() {
  Dl_info self;
  if (!dladdr(reinterpret_cast<void*>(&ve_version), &self) || !self.dli_fname) return;
  std::string folder = self.dli_fname;
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  __builtin_cpu_init();
  const char* asked = std::getenv("VIEWER_ENGINE_ISA");
  for (const Isa& isa : ISAS) {
    if (asked && std::strcmp(asked, isa.name) != 0) continue;
    if (isa.runs() && LoadBuild(folder, isa.name)) break;
  }
}

// The build for this processor, chosen at the first call; null functions
// when none can be loaded.
const Build& Chosen() {
  if (chosen) return build;
  chosen = true;
  try {
    Choose();
  } catch (const std::bad_alloc&) {
    build = Build{};
  }
  return build;
}

#define VE_STRINGIFY(x) #x
#define VE_VERSION_TEXT(a, b, c) VE_STRINGIFY(a) "." VE_STRINGIFY(b) "." VE_STRINGIFY(c)

}  // namespace

extern "C" {

const char* ve_version(void) { return VE_VERSION_TEXT(VE_VERSION_MAJOR, VE_VERSION_MINOR, VE_VERSION_PATCH); }

#define VE_FORWARD(result, name, parameters, arguments, none) \
  result name parameters {                                    \
    const Build& b = Chosen();                                \
    if (!b.name) return none;                                 \
    return b.name arguments;                                  \
  }
VE_FORWARDED(VE_FORWARD)
#undef VE_FORWARD

}  // extern "C"
