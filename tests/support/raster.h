// Expectations on frame pixels written as ASCII pictures, so a reader can
// check a fill rule by eye:
//
//   ExpectRaster({".X..",
//                 ".XX."}, {.left = 9, .top = 10, .background = UNTOUCHED});
//
// Row r, column c of the picture is frame pixel (left + c, top + r). '.'
// means the pixel holds key.background; 'X' means it holds key.ink, or any
// other value than the background when ink is negative. Unless
// key.onlyHere is false, every pixel outside the region must hold the
// background too. A failure shows the expected and the actual picture side
// by side ('?' for a value that is neither background nor ink).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "video/framebuffer.h"

struct RasterKey {
  int left = 0, top = 0;           // frame position of the picture's first character
  uint8_t background = 0;          // '.'
  int ink = -1;                    // 'X'; negative: anything but the background
  bool onlyHere = true;            // pixels outside the region hold the background
  const uint8_t* frame = nullptr;  // 320x200 bytes; nullptr: backBuffer
};

inline void ExpectRaster(std::initializer_list<std::string_view> picture, const RasterKey& key,
                         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  const uint8_t* frame = key.frame ? key.frame : backBuffer;
  const int height = static_cast<int>(picture.size());
  const int width = height ? static_cast<int>(picture.begin()->size()) : 0;
  auto fail = [&](const std::string& message) { ADD_FAILURE_AT(file, line) << message; };
  if (key.left < 0 || key.top < 0 || key.left + width > FRAME_WIDTH || key.top + height > FRAME_HEIGHT) {
    fail("the picture does not fit the frame");
    return;
  }
  auto symbol = [&](uint8_t value) {
    if (value == key.background) return '.';
    return key.ink < 0 || value == key.ink ? 'X' : '?';
  };
  bool same = true;
  std::vector<std::string> actual;
  for (std::string_view row : picture) {
    if (static_cast<int>(row.size()) != width) {
      fail("the picture's rows differ in length");
      return;
    }
    const int y = key.top + static_cast<int>(actual.size());
    std::string line;
    for (int c = 0; c < width; ++c) line += symbol(frame[y * FRAME_WIDTH + key.left + c]);
    same = same && line == row;
    actual.push_back(line);
  }
  if (!same) {
    std::ostringstream out;
    out << "pixels from (" << key.left << "," << key.top << ")\n"
        << std::left << std::setw(width) << "expected"
        << "  actual\n";
    int r = 0;
    for (std::string_view row : picture) {
      out << row << "  " << actual[r] << (row == actual[r] ? "" : "  <- row " + std::to_string(key.top + r))
          << "\n";
      ++r;
    }
    fail(out.str());
  }
  if (!key.onlyHere) return;
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const bool inside = x >= key.left && x < key.left + width && y >= key.top && y < key.top + height;
      if (!inside && frame[y * FRAME_WIDTH + x] != key.background) {
        fail("pixel " + std::to_string(x) + "," + std::to_string(y) + " outside the picture holds " +
             std::to_string(frame[y * FRAME_WIDTH + x]) + ", not the background");
        return;
      }
    }
  }
}
