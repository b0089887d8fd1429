/*
 * Shrinks or enlarges a palette frame to straight RGBA with a box filter that works on each axis
 * separately. MakeThumbnail turns the palette into linear light, builds one list of spans for the
 * columns and one for the rows, and sums the frame pixels under each output pixel. Non-square
 * frame pixels need no step of their own, since the two axes have independent scales.
 */
#include "thumbnailer/thumbnail_image.h"

#include <cmath>
#include <vector>

#include "formats/png_write.h"
#include "formats/screen.h"

namespace {

// One thumbnail pixel's share of the frame along one axis: the frame pixels
// first..first+weights.size()-1 and how much of each it covers (summing to 1).
struct Span {
  int first = 0;
  std::vector<double> weights;
};

// Spans of count thumbnail pixels over source frame pixels.
std::vector<Span> Spans(int source, int count) {
  std::vector<Span> spans(static_cast<size_t>(count));
  // For 320 frame pixels over 256, step is 1.25: thumbnail pixel 1 covers 1.25 to 2.5, so first is
  // 1 and the weights are 0.75 / 1.25 = 0.6 and 0.5 / 1.25 = 0.4.
  const double step = static_cast<double>(source) / count;
  for (int i = 0; i < count; ++i) {
    const double start = i * step, end = (i + 1) * step;
    Span& span = spans[static_cast<size_t>(i)];
    span.first = static_cast<int>(std::floor(start));
    // The test against source keeps the last span inside the frame should rounding put end just
    // past it.
    for (int p = span.first; p < source && p < end; ++p) {
      const double covered = std::fmin(end, p + 1.0) - std::fmax(start, static_cast<double>(p));
      span.weights.push_back(covered / step);
    }
  }
  return spans;
}

double ToLinear(uint8_t c) { return std::pow(c / 255.0, 2.2); }

uint8_t FromLinear(double v) {
  const double c = std::pow(std::fmin(std::fmax(v, 0.0), 1.0), 1 / 2.2) * 255.0;
  return static_cast<uint8_t>(std::lround(c));
}

}  // namespace

int ThumbnailWidth(int size) { return size; }

int ThumbnailHeight(int size) {
  const int height = static_cast<int>(std::lround(size * 0.75));
  return height < 1 ? 1 : height;
}

void MakeThumbnail(const uint8_t* frame, const uint8_t* levels6, int clearIndex, int width, int height,
                   uint8_t* rgba) {
  double linear[256][3];
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) linear[i][c] = ToLinear(WidenLevel(levels6[3 * i + c] & 63));
  const std::vector<Span> columns = Spans(SCREEN_WIDTH, width), rows = Spans(SCREEN_HEIGHT, height);
  for (int y = 0; y < height; ++y) {
    const Span& row = rows[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      const Span& column = columns[static_cast<size_t>(x)];
      double sum[3] = {0, 0, 0}, alpha = 0;
      for (size_t j = 0; j < row.weights.size(); ++j) {
        const uint8_t* line = frame + (row.first + static_cast<int>(j)) * SCREEN_WIDTH;
        for (size_t i = 0; i < column.weights.size(); ++i) {
          const int index = line[column.first + static_cast<int>(i)];
          if (index == clearIndex) continue;
          const double weight = row.weights[j] * column.weights[i];
          alpha += weight;
          for (int c = 0; c < 3; ++c) sum[c] += weight * linear[index][c];
        }
      }
      uint8_t* out = rgba + (static_cast<size_t>(y) * width + x) * 4;
      // Dividing by alpha undoes the premultiplying: a white pixel half covered has sum 0.5 and
      // alpha 0.5, so it stays 255 with an alpha byte of 128. The test avoids 0 / 0 where
      // everything is background.
      for (int c = 0; c < 3; ++c) out[c] = alpha > 0 ? FromLinear(sum[c] / alpha) : 0;
      out[3] = static_cast<uint8_t>(std::lround(std::fmin(alpha, 1.0) * 255.0));
    }
  }
}
