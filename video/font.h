// The 8x8 bitmap font, captured off the display at start-up, and text.
//
// Glyph g is the cell of character code g: byte row * 8 + col is 1 for ink,
// 0 for background, row 0 at the top. Codes 0..31 and 127 are empty; codes
// 128 and up have no glyph and draw nothing. Text goes to the frame at
// screen, one 8-pixel cell per character, with no line breaks. Callers keep
// the text inside the frame; a cell that would leave it is skipped.
#pragma once

#include <cstdint>

constexpr int GLYPH_COUNT = 128;
constexpr int GLYPH_BYTES = 64;

extern uint8_t fontGlyphs[GLYPH_COUNT][GLYPH_BYTES];  // 0/1 per pixel

// Prints codes 32..126 on the console in mode 0x13 and copies their cells
// into fontGlyphs; leaves the display in text mode.
void CaptureFont();
void CaptureGlyph(int x, int y, uint8_t* glyph);            // 1 where the pixel at screen is non-zero
void DrawChar(int x, int y, uint8_t colour, uint8_t code);  // ink pixels only
void DrawText(int x, int y, uint8_t colour, const char* text);
void DrawCharOpaque(int x, int y, uint8_t ink, uint8_t background, uint8_t code);
void DrawTextOpaque(int x, int y, uint8_t ink, uint8_t background, const char* text);
