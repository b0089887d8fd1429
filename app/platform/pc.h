// The emulated PC every host shares: 320x200 display memory, the 256-entry
// DAC behind its I/O ports, video modes with console text, the key queue,
// the mouse counters and the clocks. Plain code with no host library; a host
// (host.h) only shows display memory and feeds keys, motion and buttons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/screen.h"

constexpr int VIDEO_MODE_TEXT = 0x03;        // 80x25 text: console goes to stdout
constexpr int VIDEO_MODE_13H = 0x13;         // 320x200, 256 colours
constexpr int DISPLAY_BYTES = SCREEN_BYTES;  // 320 x 200 palette indices

constexpr uint16_t PORT_DAC_READ_INDEX = 0x3C7;
constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t PORT_DAC_DATA = 0x3C9;
constexpr uint16_t PORT_INPUT_STATUS = 0x3DA;  // bit 3: vertical retrace
constexpr uint8_t STATUS_RETRACE = 0x08;

// Simulated retrace: a 70 Hz frame of which the first part is the retrace.
constexpr int64_t RETRACE_PERIOD_NS = 1000000000 / 70;
constexpr int64_t RETRACE_ACTIVE_NS = RETRACE_PERIOD_NS / 20;

extern uint8_t displayMemory[DISPLAY_BYTES];  // palette indices, y * 320 + x
extern uint8_t dacLevels[256 * 3];            // DAC: red, green, blue, 0..63
extern uint32_t dacGeneration;                // +1 at every DAC data write
extern int videoMode;                         // VIDEO_MODE_TEXT or VIDEO_MODE_13H

// One clock source for the seconds clock and the retrace, in nanoseconds
// from an arbitrary origin, never decreasing. Tests install a fake.
using ClockFn = int64_t (*)();
int64_t MonotonicNanos();            // the real steady clock
void SetClockSource(ClockFn clock);  // nullptr restores MonotonicNanos
int64_t ClockNanos();

// Video BIOS mode set: clears display memory, homes the text cursor.
void SetVideoMode(int mode);

// Port I/O (only the four ports above mean anything; others read 0xFF).
void PortWrite(uint16_t port, uint8_t value);
uint8_t PortRead(uint16_t port);

// Console: what the program prints. In text mode to standard output; in
// mode 0x13 drawn into display memory in the platform font (ink 15 on 0),
// 40 cells a line, 8x8 pixels a cell; "\n" goes to column 0 of the next line,
// the 26th line scrolls the display up by one text line.
void ConsoleWrite(const char* text, size_t length);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern int consoleColumn, consoleRow;  // text cursor, cells

// 8x8 platform font for codes 0..127: row r of code c is platformFont[c][r],
// bit 7 the leftmost pixel. Codes 0..31 and 127 are blank.
extern const uint8_t platformFont[128][8];

// Keyboard: a queue of codes 0..255; an extended key is 0 then its scan code.
void PushKey(int code);
void PushExtendedKey(int scanCode);
bool KeyWaiting();  // polls the host first
// Waits (polling the host) when none is queued; a host that can never
// deliver one (headless) or a closed window reads as Escape (27).
int ReadKey();
void ClearKeys();
// Blocking start-up key: from the terminal, raw and without echo; when
// standard input is not a terminal one byte is read, end of input counts.
void WaitStartupKey();

// Mouse driver: counts accumulate until read; reading zeroes them.
void MouseReset();
void AddMouseMotion(int dx, int dy);
void MouseMotion(int16_t* dx, int16_t* dy);  // polls the host first
void SetMouseButtons(uint32_t buttons);
uint32_t MouseButtons();

// Seconds clock: whole seconds of ClockNanos.
int64_t SecondsClock();
double DiffSeconds(int64_t end, int64_t start);

// Set by a host when the user closed its window; the input layer turns it
// into Escape.
extern bool quitRequested;

// Back to the power-on state (for tests): display, DAC, cursor, queues.
void ResetPc();
