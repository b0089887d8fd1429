/*
 * Moves whole palettes to and from the DAC through its ports and fades between black and a
 * palette. Both fades prepare a start value and an increment for each level, then Fade steps them,
 * waits and sends the result through SetPalette. They return only when the fade is finished.
 */
#include "video/palette.h"

#include "app/platform/vga.h"

// A palette block is exactly the DAC: 256 entries of three levels.
static_assert(sizeof dacLevels == PALETTE_BYTES);

void SetPalette(const uint8_t* block) {
  for (int i = 0; i < 256; ++i) {
    // The index must go first; the DAC then takes the three levels in turn.
    PortWrite(PORT_DAC_WRITE_INDEX, static_cast<uint8_t>(i));
    PortWrite(PORT_DAC_DATA, block[3 * i]);
    PortWrite(PORT_DAC_DATA, block[3 * i + 1]);
    PortWrite(PORT_DAC_DATA, block[3 * i + 2]);
  }
}

void ReadPalette(uint8_t* block) {
  for (int i = 0; i < 256; ++i) {
    PortWrite(PORT_DAC_READ_INDEX, static_cast<uint8_t>(i));
    block[3 * i] = PortRead(PORT_DAC_DATA);
    block[3 * i + 1] = PortRead(PORT_DAC_DATA);
    block[3 * i + 2] = PortRead(PORT_DAC_DATA);
  }
}

void WaitVerticalRetrace() {
  // A retrace already under way is let pass first, so that the second loop catches the start of a
  // new one. Without this, repeated calls could all return within the same retrace.
  while (PortRead(PORT_INPUT_STATUS) & STATUS_RETRACE) {
  }
  while (!(PortRead(PORT_INPUT_STATUS) & STATUS_RETRACE)) {
  }
}

namespace {

// 64 steps of 8.8 values in 16 bits; the high byte of each goes to the DAC.
void Fade(int16_t* current, const int16_t* increment, uint8_t* work, int delay) {
  for (int step = 0; step < 64; ++step) {
    for (int i = 0; i < PALETTE_BYTES; ++i) {
      current[i] = static_cast<int16_t>(current[i] + increment[i]);
      // The unsigned cast recovers levels of 128 and up, whose 8.8 value wraps negative in 16
      // bits.
      work[i] = static_cast<uint8_t>(static_cast<uint16_t>(current[i]) >> 8);
    }
    for (int k = 0; k < delay; ++k) WaitVerticalRetrace();
    SetPalette(work);
  }
}

}  // namespace

void FadeIn(const uint8_t* target, int delay) {
  int16_t current[PALETTE_BYTES] = {};
  int16_t increment[PALETTE_BYTES];
  uint8_t work[PALETTE_BYTES] = {};
  // 256 / 64 is a whole 4, so no remainder is lost: level 40 adds 160 a step and reaches 10240,
  // exactly 40 * 256, after 64 steps.
  for (int i = 0; i < PALETTE_BYTES; ++i) increment[i] = static_cast<int16_t>(target[i] * 256 / 64);
  Fade(current, increment, work, delay);
}

void FadeOut(int delay) {
  int16_t current[PALETTE_BYTES] = {};
  int16_t increment[PALETTE_BYTES];
  uint8_t work[PALETTE_BYTES] = {};
  // The fade starts from what the DAC holds now. Fade overwrites work, so the loop below uses
  // these levels first.
  ReadPalette(work);
  for (int i = 0; i < PALETTE_BYTES; ++i) {
    current[i] = static_cast<int16_t>(work[i] * 256);
    increment[i] = static_cast<int16_t>(work[i] * 256 / -64);
  }
  Fade(current, increment, work, delay);
}
