/*
 * Fills one flat array of palette indices cell by cell. The sheet from NewSheet goes to PlaceFrame
 * once for each cell, which draws the label into the strip and copies the picture in below it.
 * Offsets are used just as computed, so the array must have NewSheet's size and the cell must be
 * 0..5.
 */
#include "tools/up_sheet.h"

#include <algorithm>

namespace {

// Glyphs of the labels, 5 x 7, '#' set; drawn at twice the size.
struct Glyph {
  char c;
  const char* rows[7];
};
constexpr Glyph GLYPHS[] = {
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####"}},
    {'p', {".....", ".....", "####.", "#...#", "####.", "#....", "#...."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'y', {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
};
constexpr int GLYPH_ADVANCE = 12;  // pixels from one character to the next

void DrawLabel(std::vector<uint8_t>* sheet, int x, int y, const std::string& text) {
  // A character without a glyph draws nothing but still advances, which is how the space works. k
  // walks the 2 x 2 block of one glyph pixel: k / 2 is its row, k % 2 its column.
  for (char ch : text) {
    for (const Glyph& g : GLYPHS) {
      if (g.c != ch) continue;
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
          if (g.rows[r][c] == '#')
            for (int k = 0; k < 4; ++k)
              (*sheet)[static_cast<size_t>((y + 2 * r + k / 2) * SHEET_WIDTH + x + 2 * c + k % 2)] =
                  TEXT_WHITE_INDEX;
    }
    x += GLYPH_ADVANCE;
  }
}

}  // namespace

std::vector<uint8_t> NewSheet() {
  return std::vector<uint8_t>(static_cast<size_t>(SHEET_WIDTH) * SHEET_HEIGHT, CLEAR_INDEX);
}

void PlaceFrame(std::vector<uint8_t>* sheet, int cell, const uint8_t* frame, const std::string& label) {
  // Cell 3 is column 1, row 1: x0 = 320 + 8 = 328 and y0 = 220 + 8 = 228.
  int x0 = (cell % 2) * (IMAGE_WIDTH + SHEET_GAP), y0 = (cell / 2) * (SHEET_CELL_HEIGHT + SHEET_GAP);
  DrawLabel(sheet, x0 + 4, y0 + 3, label);
  for (int y = 0; y < IMAGE_HEIGHT; ++y)
    std::copy_n(frame + y * IMAGE_WIDTH, IMAGE_WIDTH,
                sheet->data() + static_cast<size_t>((y0 + SHEET_LABEL_ROWS + y) * SHEET_WIDTH + x0));
}
