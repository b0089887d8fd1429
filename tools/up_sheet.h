// The six-up preview sheet: six frames of 320 x 200 palette indices in two
// columns (the + and - of an axis) and three rows (x, y, z), each under a
// strip with its label, on the clear colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/bitmap_format.h"

constexpr int SHEET_LABEL_ROWS = 20;  // strip above each frame
constexpr int SHEET_GAP = 8;          // pixels between cells
constexpr int SHEET_CELL_HEIGHT = SHEET_LABEL_ROWS + IMAGE_HEIGHT;
constexpr int SHEET_WIDTH = 2 * IMAGE_WIDTH + SHEET_GAP;
constexpr int SHEET_HEIGHT = 3 * SHEET_CELL_HEIGHT + 2 * SHEET_GAP;

// SHEET_WIDTH x SHEET_HEIGHT palette indices, all CLEAR_INDEX.
std::vector<uint8_t> NewSheet();

// Copies frame (IMAGE_BYTES palette indices) into cell 0..5 (row-major:
// +x, -x, +y, -y, +z, -z) and writes label above it in TEXT_WHITE_INDEX.
// The label font knows "u", "p", "x", "y", "z", "+", "-" and the space.
void PlaceFrame(std::vector<uint8_t>* sheet, int cell, const uint8_t* frame, const std::string& label);
