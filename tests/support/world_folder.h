// The test world for a gtest case: written into a folder, the case failing
// with the reason when it cannot be.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_world.h"

namespace {

inline void MakeWorld(const std::filesystem::path& dir) {
  std::string error;
  ASSERT_TRUE(WriteTestWorld(dir.string(), &error)) << error;
}

}  // namespace
