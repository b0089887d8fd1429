// Palette blocks, the DAC and the fades.
//
// A palette block is 768 bytes: entry i at 3i is red, green, blue, each a
// DAC level 0..63. The DAC is reached only through the ports 0x3C7, 0x3C8,
// 0x3C9 and the status port 0x3DA (bit 3: vertical retrace).
#pragma once

#include <cstdint>

#include "formats/bitmap_format.h"  // PALETTE_BYTES

void SetPalette(const uint8_t* block);  // all 256 entries, index written before each
void ReadPalette(uint8_t* block);
void WaitVerticalRetrace();  // returns when a retrace has just begun
// From black to target in 64 steps of delay retraces each (8.8 steps).
void FadeIn(const uint8_t* target, int delay);
// From the DAC's current colours to black in 64 steps.
void FadeOut(int delay);
