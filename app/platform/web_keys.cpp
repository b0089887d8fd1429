/*
 * Turns one keydown into key codes through an ordered list of rules in which the first match
 * returns. Page combinations come first, then a few single keys, then two table lookups on the
 * physical code, and last the one character held in `key`. Nothing is kept between calls, so the
 * result depends on the event alone.
 */
#include "app/platform/web_keys.h"

#include <cstring>

namespace {

struct NamedCode {
  const char* code;  // KeyboardEvent.code
  int value;
};

// PC scan codes of the extended keys.
constexpr NamedCode EXTENDED_KEYS[] = {
    {"F1", 59},        {"F2", 60},       {"F3", 61},     {"F4", 62},        {"F5", 63},         {"F6", 64},
    {"F7", 65},        {"F8", 66},       {"F9", 67},     {"F10", 68},       {"F11", 133},       {"F12", 134},
    {"Home", 71},      {"ArrowUp", 72},  {"PageUp", 73}, {"ArrowLeft", 75}, {"ArrowRight", 77}, {"End", 79},
    {"ArrowDown", 80}, {"PageDown", 81}, {"Insert", 82}, {"Delete", 83},
};

// Keypad keys that always give their character, whatever Num Lock says.
constexpr NamedCode KEYPAD_KEYS[] = {
    {"Numpad0", '0'},        {"Numpad1", '1'},        {"Numpad2", '2'},       {"Numpad3", '3'},
    {"Numpad4", '4'},        {"Numpad5", '5'},        {"Numpad6", '6'},       {"Numpad7", '7'},
    {"Numpad8", '8'},        {"Numpad9", '9'},        {"NumpadDecimal", '.'}, {"NumpadDivide", '/'},
    {"NumpadMultiply", '*'}, {"NumpadSubtract", '-'}, {"NumpadAdd", '+'},
};

int Find(const NamedCode* table, int size, const char* code) {
  for (int i = 0; i < size; ++i) {
    if (std::strcmp(table[i].code, code) == 0) return table[i].value;
  }
  // Zero can mean "not found" because neither table holds the value 0.
  return 0;
}

template <int N>
int Find(const NamedCode (&table)[N], const char* code) {
  return Find(table, N, code);
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

WebKeyCodes One(int code) { return {1, {code, 0}, WebKeyAction::NONE}; }

}  // namespace

WebKeyCodes TranslateWebKey(const WebKeyEvent& event) {
  const WebKeyCodes none = {0, {0, 0}, WebKeyAction::NONE};
  const bool enter = Is(event.code, "Enter") || Is(event.code, "NumpadEnter");
  WebKeyAction action = WebKeyAction::NONE;
  if (event.alt && enter) action = WebKeyAction::TOGGLE_FULLSCREEN;
  if (event.ctrl && Is(event.code, "F10")) action = WebKeyAction::RELEASE_MOUSE;
  if (event.ctrl && Is(event.code, "F5")) action = WebKeyAction::SCREENSHOT;
  if (event.ctrl && Is(event.code, "F6")) action = WebKeyAction::TOGGLE_SHADING;
  // A repeated combination also returns here, so holding Ctrl+F10 does not fall through to the
  // extended keys and push 0, 68.
  if (action != WebKeyAction::NONE) return {0, {0, 0}, event.repeat ? WebKeyAction::NONE : action};

  if (Is(event.key, "Escape")) return One(27);
  if (enter) return One(13);
  if (Is(event.key, "Backspace")) return One(8);
  if (Is(event.key, "Tab")) return One(9);
  if (const int scan = Find(EXTENDED_KEYS, event.code)) return {2, {0, scan}, WebKeyAction::NONE};
  // Looked up before the modifier tests, so Numpad7 gives '7' even with Ctrl or Meta held.
  if (const int c = Find(KEYPAD_KEYS, event.code)) return One(c);
  const unsigned char first = static_cast<unsigned char>(event.key[0]);
  // Named keys ("Shift") and multi-byte UTF-8 characters have a second byte and fail here; an
  // empty key stops at the first test.
  const bool single = first != 0 && event.key[1] == '\0';
  // With Ctrl and Alt both down, as AltGr can be reported, the typed character goes on to the
  // printable test.
  if (event.ctrl && !event.alt) {
    // Control characters: Ctrl+letter, whichever case the key reports.
    if (single && first >= 'a' && first <= 'z') return One(first - 'a' + 1);
    // 'C' is 67, so Ctrl+C gives 67 - 65 + 1 = 3.
    if (single && first >= 'A' && first <= 'Z') return One(first - 'A' + 1);
    return none;
  }
  if (event.meta) return none;  // the browser's and the system's shortcuts
  // Only ASCII has a PC code here; other characters give nothing.
  if (single && first >= 32 && first < 127) return One(first);
  return none;
}
