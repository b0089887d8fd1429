// The parts of the SDL window host that need no window: SDL keyboard events
// to PC key codes, the DAC-to-RGB colour table and the placement of the frame
// in the window. Used by host_sdl.cpp; testable without a display.
#pragma once

#include <SDL.h>

#include <cstdint>

// A key combination the window keeps for itself instead of passing it on.
enum class WindowAction {
  NONE,
  TOGGLE_FULLSCREEN,  // Alt+Enter
  RELEASE_MOUSE,      // Ctrl+F10
  SCREENSHOT,         // Ctrl+F5
  TOGGLE_SHADING,     // Ctrl+F6
};

// State carried from a key press to the text event SDL sends right after it.
// Keypad keys give their character from the press itself (whatever Num Lock
// says), so the text event that repeats it is dropped.
struct KeyTranslator {
  char dropText = 0;  // character of the next text event to drop, 0 = none
};

// Turns one SDL_KEYDOWN or SDL_TEXTINPUT event into PC key codes on the key
// queue (PushKey / PushExtendedKey): printable characters as typed, Escape
// 27, Enter 13, Backspace 8, Tab 9, Ctrl+letter 1..26, extended keys 0 then
// their scan code. Key repeats give the codes again. Other events, and keys
// with no PC code, push nothing. A window combination pushes nothing and
// comes back as its action (only on the first press, not on repeats).
WindowAction TranslateKeyEvent(KeyTranslator* translator, const SDL_Event& event);

// PC scan code of an extended key (cursor keys, F1..F12, Home, End, Page Up,
// Page Down, Insert, Delete), 0 for every other key.
int ExtendedScanCode(SDL_Scancode scancode);

// 256 colours in SDL_PIXELFORMAT_ARGB8888 (alpha 255) from 768 DAC levels
// (red, green, blue per entry, 0..63; higher bits are ignored), each level
// widened to 8 bits as DacColour does.
void BuildRgbTable(const uint8_t* levels6, uint32_t* table);

// Converts 64000 palette indices to ARGB8888 rows of `pitch` bytes.
void ConvertFrame(const uint8_t* indices, const uint32_t* table, void* pixels, int pitch);

// Where the 320x200 frame goes in an output of width x height pixels: the
// largest centred rectangle of the display's shape (4:3, or 16:10 with
// square pixels) that fits; the rest is black.
SDL_Rect FrameRect(int width, int height, bool squarePixels);

// Where the frame goes on a full screen of width x height pixels: the
// largest whole multiple of 320x240 (320x200 with square pixels) that fits,
// centred with black bars; FrameRect when not even one fits.
SDL_Rect WholeScaleRect(int width, int height, bool squarePixels);

// Starting window scale: the largest whole multiple of 320x240 (320x200 with
// square pixels) that fits in 90% of a usable desktop area of width x height;
// at least 1.
int DefaultScale(int width, int height, bool squarePixels);

// Largest window scale whose frame (320x240, or 320x200 with square pixels,
// times the scale) fits wholly in a usable desktop area; at least 1.
int FitScale(int width, int height, bool squarePixels);

// True for the OpenGL renderer name (GL_RENDERER) of a rasteriser that runs
// on the CPU: Mesa's llvmpipe, softpipe and swrast.
bool IsSoftwareGlRenderer(const char* name);
