// Browser keyboard events to PC key codes, with the same mapping as the SDL
// window: printable characters as typed, Escape 27, Enter 13, Backspace 8,
// Tab 9, Ctrl+letter 1..26, keypad keys as their character whatever Num Lock
// says, extended keys (cursor keys, F1..F12, Home, End, Page Up, Page Down,
// Insert, Delete) as 0 then their scan code. Plain code: no browser needed,
// so it is tested natively.
#pragma once

// A key combination the page keeps for itself instead of passing it on.
enum class WebKeyAction {
  NONE,
  TOGGLE_FULLSCREEN,  // Alt+Enter
  RELEASE_MOUSE,      // Ctrl+F10
  SCREENSHOT,         // Ctrl+F5: a PNG download of the frame
  TOGGLE_SHADING,     // Ctrl+F6
};

// One keydown event as the browser reports it: `key` is the KeyboardEvent
// key value ("a", "Escape", "ArrowUp"), `code` the physical key ("KeyA",
// "Numpad8"), both UTF-8.
struct WebKeyEvent {
  const char* key;
  const char* code;
  bool ctrl, alt, meta, repeat;
};

struct WebKeyCodes {
  int count;     // 0..2 codes to push, in order
  int codes[2];  // an extended key gives 0, then its scan code
  WebKeyAction action;
};

// Translates one keydown. A page combination gives no codes and comes back
// as its action (only on the first press, not on repeats); a repeat of any
// other key gives its codes again.
WebKeyCodes TranslateWebKey(const WebKeyEvent& event);
