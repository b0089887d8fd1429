// Hosts show the emulated PC and feed it input. One is active at a time,
// chosen at start-up by name from the build's table (hosts.h): the SDL
// window (the page's canvas in the web build) or none (headless, tests).
#pragma once

#include <cstdint>

struct HostOptions {
  int scale = 0;              // window size in multiples of 320x240; 0 = fit the screen
  bool squarePixels = false;  // show 320x200 instead of the 4:3 shape
  bool fullscreen = false;
  // false: a new frame waits for the next display refresh, so a window shows
  // every frame it makes and idles between them; true: frames as fast as they
  // can be made, the window refreshed at most once per display refresh.
  bool uncapped = false;
  // Called when the user presses the window's shading shortcut; returns the
  // text the window shows for the new setting. Null: the shortcut does nothing.
  const char* (*toggleShading)() = nullptr;
};

// Plain table of the host's operations and what it can do; every entry is
// always callable but pace and note, which may be null.
struct Host {
  const char* name;  // as --host takes it
  // False when the host never delivers keys (headless): reading a key with
  // none queued then gives Escape instead of waiting for ever.
  bool canDeliverKeys;
  // Whether the host can show anything here; false with a one-line reason
  // (checked before anything is printed).
  bool (*available)(char* error, int errorSize);
  // Opens the host; false with a one-line reason in error (NUL-terminated).
  bool (*open)(const HostOptions& options, char* error, int errorSize);
  // Called by the input operations of the PC: refresh the display when due
  // and turn pending events into keys, motion and buttons. Waits only in a
  // window: until the next refresh when a new frame is to be shown (unless
  // uncapped), and while the window is minimised or hidden by the user.
  void (*poll)();
  // Called after every mode set (show the window in 0x13, hide it in text).
  void (*modeChanged)(int mode);
  void (*close)();
  // The start-up key: where it comes from is the host's business. A window
  // waits for the terminal's (WaitTerminalKey, keyboard.h), the page for its
  // key or click; a host without a keyboard (headless) returns at once.
  void (*waitKey)();
  // Called after the poll of every mouse reading, which the loop makes once
  // an iteration: a host that paces the loop shows the display there and
  // waits for the next refresh. May be null.
  void (*pace)();
  // Shows a short message to the user (a window's title note) that the
  // application sends back, such as the result of a requested screenshot.
  void (*note)(const char* text);
  // What the host is, for --host's help ("as --headless"); the first host
  // of the table, the build's window, is named by the table itself.
  const char* help = nullptr;
};

extern const Host hostNone;     // headless
extern const Host* activeHost;  // hostNone until start-up picks one, never null

// Set by a host when the user closed its window; the input layer turns it
// into Escape.
extern bool quitRequested;
// Raised by a host each time the user asks for a screenshot (Ctrl+F5); the
// application names and writes the shot of the display as it is, and
// lowers it.
extern int shotRequests;

// Lets the active host refresh the display and turn its events into input.
void PollHost();

// Back to the headless host with no quit or shot request (tests).
void ResetHost();
