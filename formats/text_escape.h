// Text from a file made safe to show on a terminal: names that a model or a
// world file carries reach reports and messages, and a control character
// among them (ESC starting a sequence that retitles the terminal, BEL, a
// carriage return that hides the line) must reach the terminal as text.
//
// Every byte below 0x20, DEL (0x7f) and the UTF-8 encodings of the C1
// controls (U+0080..U+009F, 0xc2 0x80..0x9f) become "\xHH" per byte; all
// else, other UTF-8 text included, is kept as it is.
#pragma once

#include <cstddef>
#include <string>

// Bytes the escaped form of one byte may take ("\xHH").
constexpr size_t ESCAPED_BYTE_MAX = 4;

// Writes text escaped into out (outSize bytes, NUL-terminated, cut short at
// a whole escape when it does not fit). Returns out.
char* EscapeControls(const char* text, char* out, size_t outSize);

// The escaped form of text.
std::string EscapeControls(const std::string& text);
