/*
 * Prints the characters on the console, reads their pixels back into fontGlyphs and draws text
 * from that copy. CaptureFont has to run before text is drawn, and both capture and drawing go
 * through screen and rowOffset, so the row table must be built first. The string functions hand
 * each character to their single-character counterpart, which does the frame test.
 */
#include "video/font.h"

#include <cstring>

#include "app/platform/console.h"
#include "app/platform/display.h"
#include "video/framebuffer.h"

uint8_t fontGlyphs[GLYPH_COUNT][GLYPH_BYTES];

namespace {

// A cell is 8 pixels wide, so in a 320-pixel row the last x that fits is 312.
bool CellInFrame(int x, int y) { return x >= 0 && y >= 0 && x <= FRAME_WIDTH - 8 && y <= FRAME_HEIGHT - 8; }

}  // namespace

void CaptureGlyph(int x, int y, uint8_t* glyph) {
  for (int row = 0; row < 8; ++row) {
    const uint8_t* pixels = screen + rowOffset[y + row] + x;
    for (int col = 0; col < 8; ++col) glyph[row * 8 + col] = pixels[col] != 0;
  }
}

void CaptureFont() {
  SetVideoMode(VIDEO_MODE_13H);
  ClearScreen();
  struct Line {
    int first, count;
  };
  // Rows of at most 20 characters take 160 pixels, so none wraps and each stays on its own text
  // row. Code 65 is k = 13 of the second row, read back at x = 104, y = 8.
  static const Line lines[5] = {{32, 20}, {52, 20}, {72, 20}, {92, 20}, {112, 15}};
  char text[256];
  for (const Line& line : lines) {
    for (int k = 0; k < line.count; ++k) text[k] = static_cast<char>(line.first + k);
    text[line.count] = '\0';
    // Going through "%s" prints the '%' of the first row as it is, not as a format.
    ConsolePrintf("%s\n", text);
  }
  for (int l = 0; l < 5; ++l) {
    for (int k = 0; k < lines[l].count; ++k) CaptureGlyph(8 * k, 8 * l, fontGlyphs[lines[l].first + k]);
  }
  SetVideoMode(VIDEO_MODE_TEXT);
}

void DrawChar(int x, int y, uint8_t colour, uint8_t code) {
  if (code >= GLYPH_COUNT || !CellInFrame(x, y)) return;
  const uint8_t* glyph = fontGlyphs[code];
  for (int row = 0; row < 8; ++row) {
    uint64_t bits;
    std::memcpy(&bits, glyph + row * 8, sizeof bits);
    if (bits == 0) continue;  // a row without ink writes nothing
    uint8_t* pixels = screen + rowOffset[y + row] + x;
    // The eight pixels at once: 0xFF in every byte whose glyph byte is 1.
    // Bytes of d = bits ^ 0x01... are 0 exactly there; adding 0x7F to each
    // byte's low seven bits carries into its high bit unless they are 0, and
    // no sum leaves its byte.
    constexpr uint64_t ONES = 0x0101010101010101u, LOW7 = 0x7F7F7F7F7F7F7F7Fu;
    // For a glyph byte of 1, d is 0, the sum is 0x7F with its high bit clear, and ink becomes
    // 0xFF. For 0, d is 1, the sum is 0x80 and ink stays 0.
    const uint64_t d = bits ^ ONES;
    const uint64_t nonzero = ((d & LOW7) + LOW7) | d;
    const uint64_t ink = ((~nonzero >> 7) & ONES) * 0xFF;
    uint64_t row8;
    std::memcpy(&row8, pixels, sizeof row8);
    // ONES * colour repeats the colour in all eight bytes; ink then picks between it and the old
    // pixel.
    row8 = (row8 & ~ink) | (ONES * colour & ink);
    std::memcpy(pixels, &row8, sizeof row8);
  }
}

void DrawText(int x, int y, uint8_t colour, const char* text) {
  for (int i = 0; text[i]; ++i) DrawChar(x + 8 * i, y, colour, static_cast<uint8_t>(text[i]));
}

void DrawCharOpaque(int x, int y, uint8_t ink, uint8_t background, uint8_t code) {
  if (!CellInFrame(x, y)) return;
  static const uint8_t empty[GLYPH_BYTES] = {};
  // A code of 128 or more paints a cell of plain background here, whereas DrawChar leaves the
  // pixels alone.
  const uint8_t* glyph = code < GLYPH_COUNT ? fontGlyphs[code] : empty;
  for (int row = 0; row < 8; ++row) {
    uint8_t* pixels = screen + rowOffset[y + row] + x;
    for (int col = 0; col < 8; ++col) pixels[col] = glyph[row * 8 + col] == 1 ? ink : background;
  }
}

void DrawTextOpaque(int x, int y, uint8_t ink, uint8_t background, const char* text) {
  for (int i = 0; text[i]; ++i) DrawCharOpaque(x + 8 * i, y, ink, background, static_cast<uint8_t>(text[i]));
}
