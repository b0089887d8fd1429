// Pictures read through the one safe reader (files/input.h) and decoded by
// stb_image from memory, so a FIFO, a device or a folder is refused at once
// instead of waited on or misread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads and decodes the picture at path into rgba (4 bytes a pixel, rows
// top first). False with "path: reason": the reader's, or "cannot read as a
// picture: WHY", WHY never empty.
bool LoadPictureFile(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height,
                     std::string* error);

// Why stb_image's last decode of bytes failed, never empty: its own reason,
// in words where it has none (a PNG cut short reads as an empty one), and
// "out of memory" where its pixels could not be held.
std::string PictureFailureReason(const uint8_t* bytes, size_t size);
