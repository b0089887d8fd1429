// Console text: what the program prints. In text mode it goes to standard
// output; in mode 0x13 it is drawn into display memory in the platform font
// (ink 15 on 0), 40 cells a line, 8x8 pixels a cell; "\n" goes to column 0
// of the next line, the 26th line scrolls the display up by one text line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern int consoleColumn, consoleRow;  // text cursor, cells (0..39, 0..24)

// 8x8 platform font for codes 0..127: row r of code c is platformFont[c][r],
// bit 7 the leftmost pixel. Codes 0..31 and 127 are blank.
extern const uint8_t platformFont[128][8];

void ConsoleWrite(const char* text, size_t length);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes standard output. A reader that went away (EPIPE) is no error:
// console output is dropped from then on. Any other failure is kept.
void FlushConsole();
// errno of the first failed write to standard output other than a closed
// pipe, 0 when every write went through.
int ConsoleWriteError();

// While into is not null, text-mode output is appended to *into instead of
// going to standard output (the engine's load transcript); returns the
// previous target.
std::string* CaptureConsole(std::string* into);

// Homes the cursor (a mode set does the same).
void ResetConsole();
