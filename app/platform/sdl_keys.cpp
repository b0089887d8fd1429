/*
 * Turns SDL key events into codes in the PC's key queue or into actions for the window, and does
 * the pixel conversion and sizing arithmetic for showing the frame. A key press is tried as a
 * window combination first, then as a key with a fixed code; ordinary characters are left to the
 * text event. The caller's KeyTranslator links the two events, so both kinds must pass through the
 * same one in arrival order. The picture functions keep no state: ConvertFrame looks up the table
 * BuildRgbTable filled, and the sizing functions work from their arguments alone.
 */
#include "app/platform/sdl_keys.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "app/platform/keyboard.h"
#include "formats/dac_colour.h"
#include "formats/screen.h"

namespace {

constexpr int FRAME_WIDTH = SCREEN_WIDTH;
constexpr int FRAME_HEIGHT = SCREEN_HEIGHT;

struct ScanCodeEntry {
  SDL_Scancode scancode;
  int pcScanCode;
};

constexpr ScanCodeEntry EXTENDED_KEYS[] = {
    {SDL_SCANCODE_F1, 59},     {SDL_SCANCODE_F2, 60},       {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},     {SDL_SCANCODE_F5, 63},       {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},     {SDL_SCANCODE_F8, 66},       {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},    {SDL_SCANCODE_F11, 133},     {SDL_SCANCODE_F12, 134},
    {SDL_SCANCODE_HOME, 71},   {SDL_SCANCODE_UP, 72},       {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_LEFT, 75},   {SDL_SCANCODE_RIGHT, 77},    {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_DOWN, 80},   {SDL_SCANCODE_PAGEDOWN, 81}, {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_DELETE, 83},
};

// Keypad keys that always give their character, whatever Num Lock says.
char KeypadCharacter(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_0:
      return '0';
    case SDL_SCANCODE_KP_1:
      return '1';
    case SDL_SCANCODE_KP_2:
      return '2';
    case SDL_SCANCODE_KP_3:
      return '3';
    case SDL_SCANCODE_KP_4:
      return '4';
    case SDL_SCANCODE_KP_5:
      return '5';
    case SDL_SCANCODE_KP_6:
      return '6';
    case SDL_SCANCODE_KP_7:
      return '7';
    case SDL_SCANCODE_KP_8:
      return '8';
    case SDL_SCANCODE_KP_9:
      return '9';
    case SDL_SCANCODE_KP_PERIOD:
      return '.';
    case SDL_SCANCODE_KP_DIVIDE:
      return '/';
    case SDL_SCANCODE_KP_MULTIPLY:
      return '*';
    case SDL_SCANCODE_KP_MINUS:
      return '-';
    case SDL_SCANCODE_KP_PLUS:
      return '+';
    default:
      return 0;
  }
}

// Must be asked before the key tables: Enter, F5, F6 and F10 also have PC codes, which would
// otherwise be queued along with the action.
WindowAction WindowCombination(const SDL_Keysym& key) {
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  if (alt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) return WindowAction::TOGGLE_FULLSCREEN;
  if (ctrl && key.scancode == SDL_SCANCODE_F10) return WindowAction::RELEASE_MOUSE;
  if (ctrl && key.scancode == SDL_SCANCODE_F5) return WindowAction::SCREENSHOT;
  if (ctrl && key.scancode == SDL_SCANCODE_F6) return WindowAction::TOGGLE_SHADING;
  return WindowAction::NONE;
}

WindowAction TranslateKeyDown(KeyTranslator* translator, const SDL_KeyboardEvent& event) {
  const SDL_Keysym& key = event.keysym;
  // A keypad key may bring no text event (Num Lock off); its leftover mark must not swallow the
  // text of this key.
  translator->dropText = 0;
  const WindowAction action = WindowCombination(key);
  // Holding a combination down acts once; its repeats are swallowed here and queue no key either.
  if (action != WindowAction::NONE) return event.repeat ? WindowAction::NONE : action;

  switch (key.sym) {
    case SDLK_ESCAPE:
      PushKey(27);
      return WindowAction::NONE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      PushKey(13);
      return WindowAction::NONE;
    case SDLK_BACKSPACE:
      PushKey(8);
      return WindowAction::NONE;
    case SDLK_TAB:
      PushKey(9);
      return WindowAction::NONE;
    default:
      break;
  }
  if (const int scan = ExtendedScanCode(key.scancode)) {
    PushExtendedKey(scan);
    return WindowAction::NONE;
  }
  if (const char c = KeypadCharacter(key.scancode)) {
    PushKey(c);
    // With Num Lock on, SDL also sends this character as text; the mark makes TranslateText skip
    // it, so the key is not queued twice.
    translator->dropText = c;
    return WindowAction::NONE;
  }
  // Control characters give no text event, so Ctrl+letter is taken here.
  if ((key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT) && key.sym >= SDLK_a && key.sym <= SDLK_z) {
    // Counts from 1 for A: Ctrl+C queues 3, Ctrl+Z 26.
    PushKey(key.sym - SDLK_a + 1);
  }
  return WindowAction::NONE;
}

void TranslateText(KeyTranslator* translator, const char* text) {
  if (translator->dropText != 0 && text[0] == translator->dropText && text[1] == '\0') {
    translator->dropText = 0;
    return;
  }
  translator->dropText = 0;
  // Only ASCII has a PC code here; bytes of longer UTF-8 sequences are skipped.
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 32 && c < 127) PushKey(c);
  }
}

}  // namespace

// 0 means the key is not an extended one; no table entry uses it as a code.
int ExtendedScanCode(SDL_Scancode scancode) {
  for (const ScanCodeEntry& entry : EXTENDED_KEYS) {
    if (entry.scancode == scancode) return entry.pcScanCode;
  }
  return 0;
}

WindowAction TranslateKeyEvent(KeyTranslator* translator, const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN) return TranslateKeyDown(translator, event.key);
  if (event.type == SDL_TEXTINPUT) TranslateText(translator, event.text.text);
  return WindowAction::NONE;
}

void BuildRgbTable(const uint8_t* levels6, uint32_t* table) {
  for (int i = 0; i < 256; ++i) {
    const DacRgb c = DacColour(levels6, i);
    // Packed as 0xAARRGGBB and opaque: red 255, green 128, blue 0 gives 0xFFFF8000.
    table[i] = 0xFF000000u | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
  }
}

// pitch is the bytes from one row to the next in pixels, which may exceed the 1280 written. Each
// row is built in a local array and copied, so pixels needs no particular alignment.
void ConvertFrame(const uint8_t* indices, const uint32_t* table, void* pixels, int pitch) {
  auto* row = static_cast<uint8_t*>(pixels);
  for (int y = 0; y < FRAME_HEIGHT; ++y, row += pitch) {
    uint32_t out[FRAME_WIDTH];
    const uint8_t* in = indices + y * FRAME_WIDTH;
    for (int x = 0; x < FRAME_WIDTH; ++x) out[x] = table[in[x]];
    std::memcpy(row, out, sizeof out);
  }
}

// The largest centred rectangle of the shape, compared by cross-multiplying in 64 bits. For
// 1920x1080 at 4:3, 1920 * 3 = 5760 exceeds 1080 * 4 = 4320, so the height limits: 1440x1080 at x
// 240.
SDL_Rect FrameRect(int width, int height, bool squarePixels) {
  const int shapeW = squarePixels ? 8 : 4;  // 320x200 or 4:3
  const int shapeH = squarePixels ? 5 : 3;
  SDL_Rect rect;
  if (static_cast<int64_t>(width) * shapeH <= static_cast<int64_t>(height) * shapeW) {
    rect.w = width;
    rect.h = static_cast<int>(static_cast<int64_t>(width) * shapeH / shapeW);
  } else {
    rect.h = height;
    rect.w = static_cast<int>(static_cast<int64_t>(height) * shapeW / shapeH);
  }
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

// At 4:3 the 200 rows count as 240, so 1920x1080 gives scale min(6, 4) = 4: 1280x960 at (320, 60).
// An area too small for scale 1 gets the fractional fit instead.
SDL_Rect WholeScaleRect(int width, int height, bool squarePixels) {
  const int frameH = squarePixels ? FRAME_HEIGHT : 240;
  const int scale = std::min(width / FRAME_WIDTH, height / frameH);
  if (scale < 1) return FrameRect(width, height, squarePixels);
  SDL_Rect rect;
  rect.w = FRAME_WIDTH * scale;
  rect.h = frameH * scale;
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

// The largest whole scale that stays within nine tenths of the area both ways, at least 1. At 4:3,
// 1280x960 gives 3, where FitScale, which may fill the area, gives 4.
int DefaultScale(int width, int height, bool squarePixels) {
  const int frameH = squarePixels ? FRAME_HEIGHT : 240;
  int scale = 1;
  while (10 * FRAME_WIDTH * (scale + 1) <= 9 * width && 10 * frameH * (scale + 1) <= 9 * height) ++scale;
  return scale;
}

int FitScale(int width, int height, bool squarePixels) {
  const int frameH = squarePixels ? FRAME_HEIGHT : 240;
  return std::max(1, std::min(width / FRAME_WIDTH, height / frameH));
}

// Matches case-sensitively anywhere in name, so version text around the word does no harm; name
// must not be null.
bool IsSoftwareGlRenderer(const char* name) {
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (std::strstr(name, word)) return true;
  }
  return false;
}
