// The VGA colour registers behind their I/O ports, and the retrace bit of
// the input status port.
#pragma once

#include <cstdint>

constexpr uint16_t PORT_DAC_READ_INDEX = 0x3C7;
constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t PORT_DAC_DATA = 0x3C9;
constexpr uint16_t PORT_INPUT_STATUS = 0x3DA;  // bit 3: vertical retrace
constexpr uint8_t STATUS_RETRACE = 0x08;

// Simulated retrace on ClockNanos: a 70 Hz frame of which the first part is
// the retrace.
constexpr int64_t RETRACE_PERIOD_NS = 1000000000 / 70;
constexpr int64_t RETRACE_ACTIVE_NS = RETRACE_PERIOD_NS / 20;

extern uint8_t dacLevels[256 * 3];  // DAC: red, green, blue, 0..63
extern uint32_t dacGeneration;      // +1 at every DAC data write (and reset)

// Port I/O (only the four ports above mean anything; others read 0xFF).
void PortWrite(uint16_t port, uint8_t value);
uint8_t PortRead(uint16_t port);

// Power-on state: every DAC entry black, both index registers at entry 0.
void ResetVga();
