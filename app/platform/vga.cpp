// The DAC behind ports 0x3C7..0x3C9 and the retrace bit of port 0x3DA.
#include "app/platform/vga.h"

#include <cstring>

#include "app/platform/clock.h"

uint8_t dacLevels[256 * 3];
uint32_t dacGeneration = 0;

namespace {

// DAC state machine: an index register and a 0..2 component counter for
// each direction, as the real colour registers keep them.
struct DacRegisters {
  int writeIndex, writeComponent;
  int readIndex, readComponent;
};
DacRegisters dac = {};

}  // namespace

void PortWrite(uint16_t port, uint8_t value) {
  switch (port) {
    case PORT_DAC_WRITE_INDEX:
      dac.writeIndex = value;
      dac.writeComponent = 0;
      break;
    case PORT_DAC_READ_INDEX:
      dac.readIndex = value;
      dac.readComponent = 0;
      break;
    case PORT_DAC_DATA:
      dacLevels[dac.writeIndex * 3 + dac.writeComponent] = value & 63;
      ++dacGeneration;
      if (++dac.writeComponent == 3) {
        dac.writeComponent = 0;
        dac.writeIndex = (dac.writeIndex + 1) & 255;
      }
      break;
    default:
      break;
  }
}

uint8_t PortRead(uint16_t port) {
  switch (port) {
    case PORT_DAC_DATA: {
      uint8_t v = dacLevels[dac.readIndex * 3 + dac.readComponent];
      if (++dac.readComponent == 3) {
        dac.readComponent = 0;
        dac.readIndex = (dac.readIndex + 1) & 255;
      }
      return v;
    }
    case PORT_INPUT_STATUS: {
      int64_t phase = ClockNanos() % RETRACE_PERIOD_NS;
      if (phase < 0) phase += RETRACE_PERIOD_NS;
      return phase < RETRACE_ACTIVE_NS ? STATUS_RETRACE : 0;
    }
    default:
      return 0xFF;
  }
}

void ResetVga() {
  std::memset(dacLevels, 0, sizeof dacLevels);
  ++dacGeneration;  // a host's colour table built from the old levels is stale
  dac = {};
}
