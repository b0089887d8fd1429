// RenderFrame allocates nothing: every global operator new and delete of
// this executable is replaced by a counting version, and frames of a loaded
// world, with the camera moving and landing on its focus point, must leave
// the counts unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "engine/setup.h"
#include "include/viewer/engine.h"
#include "render/render.h"
#include "tests/support/fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/test_world.h"

namespace {

// Gates the counters, so that start-up and gtest stay out of the measured stretch. Atomic because
// worker threads may allocate too; constant-initialised, so an operator new that runs during
// static initialisation finds it ready.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0}, releases{0};

// Counts the request before it is tried, so a failed one counts too. A null result goes back as it
// is, which is what the nothrow forms return.
void* Allocate(std::size_t size, std::size_t alignment) {
  if (counting) ++allocations;
  // malloc(0) may return null, which AllocateOrThrow would take for a lack of memory.
  if (size == 0) size = 1;
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64 =
  // 128.
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  return p;
}

// Deleting null releases nothing and is not counted. free takes back memory from both malloc and
// aligned_alloc, so every delete form can end here.
void Release(void* p) {
  if (!p) return;
  if (counting) ++releases;
  std::free(p);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

constexpr std::size_t PLAIN = alignof(std::max_align_t);

}  // namespace

// Replacements must sit in the global namespace, hence the break in the unnamed one. The forms are
// replaced together, so memory from any new here suits any delete here and no form bypasses the
// counters.
void* operator new(std::size_t size) { return AllocateOrThrow(size, PLAIN); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, PLAIN); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, PLAIN); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, PLAIN); }
void* operator new(std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;

// Loads the test world through the engine's set-up, up to the loop.
void LoadTestWorld(const fs::path& dir) {
  std::string error;
  ASSERT_TRUE(WriteTestWorld(dir.string(), &error)) << error;
  Init3DEngine();
  InputSource source;
  const std::string folder = dir.string();
  source.folder = folder.c_str();
  std::string transcript;
  char reason[4400];
  ASSERT_TRUE(LoadEngineWorld(source, &transcript, reason, sizeof reason)) << reason;
}

// 300 frames with the camera moving and landing on its focus point, counted.
void RenderFrames() {
  allocations = 0;
  releases = 0;
  counting = true;
  for (int frame = 0; frame < 300; ++frame) {
    if (frame % 3 == 0) cameraX = WrapAdd(cameraX, CAMERA_STEP);
    if (frame % 7 == 0) cameraZ = WrapSub(cameraZ, CAMERA_STEP);
    // Steps through objects 0..13 and keeps the angle in 0..1023: frame 30 gives object 2 the
    // angle 1110 % 1024 = 86.
    objects[frame % 14].angleY = (frame * 37) % 1024;
    // Placed after the steps, so that they cannot move the camera off again in this frame; the
    // next step comes at frame 153.
    if (frame == 150) {  // the camera on its focus point
      cameraX = focusX;
      cameraY = focusY;
      cameraZ = focusZ;
    }
    RenderFrame();
  }
  // Off before the expectations, which may allocate themselves.
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(releases, 0);
}

using Allocation = FreshState;

// Without this check, zero counts could also mean that the replacements are never called.
TEST_F(Allocation, TheCountersSeeAllocations) {
  counting = true;
  const long before = allocations;
  // One allocation for the vector object and one for its 100 ints.
  auto* probe = new std::vector<int>(100);
  delete probe;
  counting = false;
  EXPECT_GE(allocations - before, 2);
}

// On one thread and with workers: the hand-off to them allocates nothing
// either (starting them may, and happens before counting).
TEST_F(Allocation, RenderFrameAllocatesNothing) {
  ScratchDir dir;
  LoadTestWorld(dir.path);
  // RenderFrames turns objects[frame % 14], so indices 0..13 must exist.
  ASSERT_GE(objectCount, 14);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " frame threads");
    ASSERT_EQ(StartFrameWorkers(threads), threads);
    RenderFrames();
    StopFrameWorkers();
  }
}

// The front door: once open and loaded, an iteration's input and its frames
// (indices and RGBA) allocate nothing, on one thread or several.
TEST_F(Allocation, EngineApiFramesAllocateNothing) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(WriteTestWorld(dir.path.string(), &error)) << error;
  ve_engine* engine = ve_open();
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(ve_load_folder(engine, dir.path.c_str()), 0) << ve_error(engine);
  static unsigned char pixels[VE_HEIGHT][VE_WIDTH], rgba[VE_HEIGHT][4 * VE_WIDTH];
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " frame threads");
    ve_set_threads(engine, threads);
    allocations = 0;
    releases = 0;
    counting = true;
    for (int frame = 0; frame < 100; ++frame) {
      ve_input(engine, frame % 10 == 0 ? "AB4689"[frame / 10 % 6] : -1, frame % 7 - 3, 5 - frame % 11,
               frame & 1);
      ve_render(engine, &pixels[0][0], VE_WIDTH);
      ve_render_rgba(engine, &rgba[0][0], 4 * VE_WIDTH);
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
  }
  ve_close(engine);
}

}  // namespace
