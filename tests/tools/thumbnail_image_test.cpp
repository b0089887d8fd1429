// The thumbnail's picture: area averaging keeps coverage as alpha and the
// colour of a partly covered pixel as it is (no darkening by the background).
#include "thumbnailer/thumbnail_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/png_write.h"

namespace {

constexpr int W = 320, H = 200;

std::vector<uint8_t> Levels() {
  std::vector<uint8_t> levels(768, 0);
  levels[3 * 5] = 63;      // entry 5: red
  levels[3 * 9 + 1] = 40;  // entry 9: green
  levels[3 * 9 + 2] = 10;
  return levels;
}

TEST(ThumbnailImage, SizesAreThe43PictureOnTheLongerSide) {
  for (auto [size, height] : std::vector<std::pair<int, int>>{
           {16, 12}, {100, 75}, {128, 96}, {255, 191}, {256, 192}, {1024, 768}}) {
    EXPECT_EQ(ThumbnailWidth(size), size);
    EXPECT_EQ(ThumbnailHeight(size), height) << size;
  }
}

TEST(ThumbnailImage, CoverageIsAlphaAndColoursStayTrue) {
  const std::vector<uint8_t> levels = Levels();
  struct Case {
    const char* name;
    int width, height;
    int fillFromX, fillToX;  // frame columns of entry 5; the rest background
    int pixelX;              // the thumbnail column looked at
    int alpha;
  };
  for (const Case& c :
       {Case{"all background", 160, 120, 0, 0, 80, 0}, Case{"all red", 160, 120, 0, W, 80, 255},
        Case{"half a thumbnail pixel", 160, 120, 100, 101, 50, 128},  // frame column 100 of 100..101
        Case{"a quarter", 80, 60, 100, 101, 25, 64}, Case{"enlarged", 640, 480, 0, W, 639, 255}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame(W * H, 0);
    for (int y = 0; y < H; ++y)
      for (int x = c.fillFromX; x < c.fillToX; ++x) frame[y * W + x] = 5;
    std::vector<uint8_t> rgba(static_cast<size_t>(c.width) * c.height * 4);
    MakeThumbnail(frame.data(), levels.data(), 0, c.width, c.height, rgba.data());
    const uint8_t* pixel = &rgba[(static_cast<size_t>(c.height / 2) * c.width + c.pixelX) * 4];
    EXPECT_EQ(pixel[3], c.alpha);
    if (c.alpha > 0) {
      EXPECT_EQ(pixel[0], WidenLevel(63));
      EXPECT_EQ(pixel[1], 0);
      EXPECT_EQ(pixel[2], 0);
    }
  }
}

TEST(ThumbnailImage, RowsAreSampledInTheWindowShape) {
  // Frame rows 0..99 red, 100..199 green: the thumbnail's upper half red,
  // lower half green, whatever the 4:3 stretch.
  const std::vector<uint8_t> levels = Levels();
  std::vector<uint8_t> frame(W * H, 5);
  for (int i = W * 100; i < W * H; ++i) frame[i] = 9;
  const int width = 128, height = 96;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  MakeThumbnail(frame.data(), levels.data(), 0, width, height, rgba.data());
  for (int y = 0; y < height; ++y) {
    const uint8_t* pixel = &rgba[static_cast<size_t>(y) * width * 4];
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(pixel[0] == WidenLevel(63), y < height / 2) << "row " << y;
  }
}

}  // namespace
