// One fixture for every test that touches the program's globals: each test
// starts from, and leaves behind, the state of a fresh process (trig tables
// and the row table built, nothing loaded, the headless host active).
#pragma once

#include <gtest/gtest.h>

#include "app/harness.h"
#include "app/main_loop.h"
#include "app/platform/pc.h"
#include "engine/setup.h"
#include "math/camera.h"
#include "math/trig.h"
#include "render/render.h"
#include "scene/scene.h"
#include "video/framebuffer.h"

// Every module's reset, from the top layer down: the harness closes its
// record before the PC it wrote from is reset; the engine's own reset is
// the one its front door uses.
inline void ResetEverything() {
  ResetHarness();
  ResetMainLoop();
  ResetEngine();
  ResetPc();
}

class FreshState : public ::testing::Test {
 protected:
  void SetUp() override { ResetEverything(); }
  void TearDown() override { ResetEverything(); }
};
