// The canvas host of the web page: shows display memory through the DAC in
// the page's canvas and turns the page's keyboard, mouse and touch events
// into the PC's key queue, mouse counts and buttons, or into camera
// gestures (view_input.h), as the window does: the mouse starts free, a
// drag orbits, Shift- or middle-drag pans, the wheel zooms and a
// double-click captures it (pointer lock) for the PC's mouse. On a touch
// screen one finger orbits (or, switched by the page, turns the selected
// object as the PC's mouse), two fingers pinch to zoom and drag to pan. Events arrive through
// html5.h callbacks while the program waits; the waits themselves (the next
// animation frame, the start-up key) are the JavaScript library's
// (web/host_library.js), reached through Asyncify, so the loop keeps its
// structure and the page never blocks.
//
// Pacing: at the mouse reading of every iteration the display is drawn (when
// it changed) and the loop waits for the next animation frame, as the paced
// window waits for the next refresh. Uncapped, the loop only lets the page
// handle its events and goes on; the canvas takes the latest frame once per
// animation frame.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/notices.h"
#include "app/platform/vga.h"
#include "app/platform/view_input.h"
#include "app/platform/web_keys.h"
#include "formats/dac_colour.h"

// The JavaScript side (web/host_library.js).
extern "C" {
// Finds the canvas and sizes it 320x200; 0 when there is no page (node).
int viewer_web_open(const char* canvasSelector);
// Draws 320x200 RGBA pixels into the canvas (null: the canvas is current)
// and waits for the next animation frame, or uncapped only for the page's
// pending events (the drawing then waits for the animation frame); hands
// display memory, the DAC and the display as shown (with the notices and
// the help) to the page's test hook.
void viewer_web_present(const uint8_t* rgba, const uint8_t* display, const uint8_t* dac, const uint8_t* shown,
                        int uncapped);
// Waits for a key or a click in the page.
void viewer_web_wait_key();
void viewer_web_exit_pointer_lock();
void viewer_web_toggle_fullscreen();
void viewer_web_save_png();
// Shows a short note about a setting the user changed (the window's title note).
void viewer_web_note(const char* text);
void viewer_web_close();
}

namespace {

constexpr const char* CANVAS = "#screen";
// A key press this soon after the page released the mouse is the Escape
// that released it: the browser owns that key while the mouse is captured.
constexpr double RELEASE_ESCAPE_MS = 300.0;
// A pinch that doubles the fingers' distance zooms in by this many wheel
// notches: the distance to the focus halves, as 0.9 to the power of it does.
const double NOTCHES_PER_DOUBLING = std::log(2.0) / -std::log(0.9);
constexpr int MAX_TOUCHES = 2;  // the fingers followed: one orbits, two pinch and pan

struct WebHost {
  bool open = false;
  bool graphics = false;  // mode 0x13: the canvas shows display memory
  bool uncapped = false;  // frames as fast as they are made
  bool locked = false;    // pointer lock on the canvas
  double unlockedAtMs = -1e9;
  uint32_t buttons = 0;      // the PC's: bit 0 left, bit 1 right, bit 2 middle
  uint32_t dragButtons = 0;  // held on the free mouse (the same bits)
  uint32_t rgbGeneration = 0;
  bool rgbValid = false;
  bool shownValid = false;
  uint32_t rgb[256] = {};               // RGBA bytes in memory order, alpha 255
  uint8_t shown[DISPLAY_BYTES] = {};    // display memory as last presented
  uint32_t pixels[DISPLAY_BYTES] = {};  // the canvas image
  struct Touch {
    int id;
    double x, y;  // CSS pixels, client coordinates
  } touches[MAX_TOUCHES] = {};
  int touchCount = 0;
  const char* (*toggleShading)() = nullptr;
};

WebHost host;
// Set by the page's switch, kept across runs: one finger turns the selected
// object as the PC's mouse does, instead of orbiting.
bool fingerTurnsObject = false;

// Display pixels per CSS pixel of the canvas, across and down.
void DisplayPixelsPerCssPixel(double* x, double* y) {
  double width = 0, height = 0;
  emscripten_get_element_css_size(CANVAS, &width, &height);
  *x = width > 0 ? SCREEN_WIDTH / width : 0;
  *y = height > 0 ? SCREEN_HEIGHT / height : 0;
}

void SetButtons(uint32_t buttons) {
  host.buttons = buttons;
  SetMouseButtons(buttons);
}

uint32_t ButtonBit(unsigned short button) {
  switch (button) {
    case 0:
      return 1;
    case 1:
      return 4;
    case 2:
      return 2;
    default:
      return 0;
  }
}

// A setting the user changed or a request's result: the page's note and a
// notice on the display.
void Note(const char* text) {
  viewer_web_note(text);
  PostNotice("%s", text);
}

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void*) {
  if (!host.graphics) return EM_FALSE;
  const bool escape = std::strcmp(event->key, "Escape") == 0;
  if (escape && host.locked) {
    viewer_web_exit_pointer_lock();
    return EM_TRUE;
  }
  if (escape && emscripten_get_now() - host.unlockedAtMs < RELEASE_ESCAPE_MS) return EM_TRUE;
  const WebKeyCodes result = TranslateWebKey({event->key, event->code, event->ctrlKey != 0,
                                              event->altKey != 0, event->metaKey != 0, event->repeat != 0});
  switch (result.action) {
    case WebKeyAction::TOGGLE_FULLSCREEN:
      viewer_web_toggle_fullscreen();
      return EM_TRUE;
    case WebKeyAction::RELEASE_MOUSE:
      viewer_web_exit_pointer_lock();
      return EM_TRUE;
    case WebKeyAction::SCREENSHOT:
      viewer_web_save_png();
      return EM_TRUE;
    case WebKeyAction::TOGGLE_SHADING:
      if (host.toggleShading) Note(host.toggleShading());
      return EM_TRUE;
    case WebKeyAction::NONE:
      break;
  }
  for (int i = 0; i < result.count; ++i) PushKey(result.codes[i]);
  // Ctrl+letter still reaches the browser (its own shortcuts stay usable).
  return result.count > 0 && !event->ctrlKey;
}

EM_BOOL OnMouseDown(int, const EmscriptenMouseEvent* event, void*) {
  if (!host.graphics) return EM_FALSE;
  if (host.locked) {
    SetButtons(host.buttons | ButtonBit(event->button));
  } else {
    host.dragButtons |= ButtonBit(event->button);
  }
  return EM_TRUE;
}

EM_BOOL OnMouseUp(int, const EmscriptenMouseEvent* event, void*) {
  host.dragButtons &= ~ButtonBit(event->button);
  if (host.locked) SetButtons(host.buttons & ~ButtonBit(event->button));
  return EM_FALSE;
}

// A double-click on the picture captures the mouse (the second press gave
// the page the user activation that pointer lock asks for).
EM_BOOL OnDoubleClick(int, const EmscriptenMouseEvent* event, void*) {
  if (!host.graphics || host.locked || event->button != 0) return EM_FALSE;
  host.dragButtons = 0;
  emscripten_request_pointerlock(CANVAS, EM_TRUE);
  return EM_TRUE;
}

EM_BOOL OnMouseMove(int, const EmscriptenMouseEvent* event, void*) {
  if (!host.graphics) return EM_FALSE;
  if (host.locked) {
    AddMouseMotion(static_cast<int>(event->movementX), static_cast<int>(event->movementY));
    return EM_TRUE;
  }
  if (!host.dragButtons) return EM_FALSE;
  double sx, sy;
  DisplayPixelsPerCssPixel(&sx, &sy);
  const double dx = static_cast<double>(event->movementX) * sx,
               dy = static_cast<double>(event->movementY) * sy;
  if ((host.dragButtons & 4) || event->shiftKey) {
    AddPanDrag(dx, dy);
  } else if (host.dragButtons & 1) {
    AddOrbitDrag(dx, dy);
  }
  return EM_TRUE;
}

// The wheel zooms, forward (away from the user) towards the focus; the page
// does not scroll meanwhile.
EM_BOOL OnWheel(int, const EmscriptenWheelEvent* event, void*) {
  if (!host.graphics) return EM_FALSE;
  double perNotch = 100;  // pixels, as browsers give a notch
  if (event->deltaMode == DOM_DELTA_LINE) perNotch = 3;
  if (event->deltaMode == DOM_DELTA_PAGE) perNotch = 1;
  AddZoomNotches(-event->deltaY / perNotch);
  return EM_TRUE;
}

EM_BOOL OnPointerLockChange(int, const EmscriptenPointerlockChangeEvent* event, void*) {
  const bool locked = event->isActive && std::strcmp(event->id, CANVAS + 1) == 0;
  if (host.locked && !locked) {
    host.unlockedAtMs = emscripten_get_now();
    SetButtons(0);
    PostNotice("mouse released; double-click captures");
  }
  if (!host.locked && locked) PostNotice("mouse captured (Escape releases it)");
  host.dragButtons = 0;
  host.locked = locked;
  return EM_FALSE;
}

int FindTouch(int id) {
  for (int i = 0; i < host.touchCount; ++i)
    if (host.touches[i].id == id) return i;
  return -1;
}

// Touch: one finger orbits (or turns the selected object, like mouse motion
// without a button, when the page says so); two pinch to zoom and move
// together to pan. The page does not scroll meanwhile.
EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* event, void*) {
  if (!host.graphics) return EM_FALSE;
  // Where the followed fingers were, and how far apart, before this event.
  const WebHost::Touch* a = &host.touches[0];
  const WebHost::Touch* b = &host.touches[1];
  const int before = host.touchCount;
  const double oldX = before == 2 ? (a->x + b->x) / 2 : a->x, oldY = before == 2 ? (a->y + b->y) / 2 : a->y;
  const double oldSpan = before == 2 ? std::hypot(a->x - b->x, a->y - b->y) : 0;
  bool changed = false;  // a finger came or went: the gesture starts afresh
  for (int i = 0; i < event->numTouches; ++i) {
    const EmscriptenTouchPoint& t = event->touches[i];
    if (!t.isChanged) continue;
    const int id = static_cast<int>(t.identifier);
    const int at = FindTouch(id);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
      if (at < 0 && host.touchCount < MAX_TOUCHES) {
        host.touches[host.touchCount++] = {id, static_cast<double>(t.clientX),
                                           static_cast<double>(t.clientY)};
        changed = true;
      }
    } else if (at >= 0 && type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
      host.touches[at].x = static_cast<double>(t.clientX);
      host.touches[at].y = static_cast<double>(t.clientY);
    } else if (at >= 0) {
      host.touches[at] = host.touches[--host.touchCount];
      changed = true;
    }
  }
  if (changed || type != EMSCRIPTEN_EVENT_TOUCHMOVE || host.touchCount != before) return EM_TRUE;
  double sx, sy;
  DisplayPixelsPerCssPixel(&sx, &sy);
  if (host.touchCount == 1) {
    const double dx = a->x - oldX, dy = a->y - oldY;
    if (fingerTurnsObject) {
      AddMouseMotion(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
    } else {
      AddOrbitDrag(dx * sx, dy * sy);
    }
  } else if (host.touchCount == 2) {
    const double span = std::hypot(a->x - b->x, a->y - b->y);
    if (oldSpan > 0 && span > 0) AddZoomNotches(std::log2(span / oldSpan) * NOTCHES_PER_DOUBLING);
    AddPanDrag(((a->x + b->x) / 2 - oldX) * sx, ((a->y + b->y) / 2 - oldY) * sy);
  }
  return EM_TRUE;
}

void RegisterCallbacks() {
  const char* document = EMSCRIPTEN_EVENT_TARGET_DOCUMENT;
  emscripten_set_keydown_callback(document, nullptr, EM_TRUE, OnKeyDown);
  emscripten_set_mousedown_callback(CANVAS, nullptr, EM_TRUE, OnMouseDown);
  emscripten_set_mouseup_callback(document, nullptr, EM_TRUE, OnMouseUp);
  emscripten_set_mousemove_callback(document, nullptr, EM_TRUE, OnMouseMove);
  emscripten_set_dblclick_callback(CANVAS, nullptr, EM_TRUE, OnDoubleClick);
  emscripten_set_wheel_callback(CANVAS, nullptr, EM_TRUE, OnWheel);
  emscripten_set_pointerlockchange_callback(document, nullptr, EM_TRUE, OnPointerLockChange);
  emscripten_set_touchstart_callback(CANVAS, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchmove_callback(CANVAS, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchend_callback(CANVAS, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchcancel_callback(CANVAS, nullptr, EM_TRUE, OnTouch);
}

void BuildRgbTable() {
  host.shownValid = false;
  for (int i = 0; i < 256; ++i) {
    const DacRgb c = DacColour(dacLevels, i);
    const uint8_t bytes[4] = {c.red, c.green, c.blue, 255};
    std::memcpy(&host.rgb[i], bytes, sizeof bytes);
  }
  host.rgbGeneration = dacGeneration;
  host.rgbValid = true;
}

bool Open(const HostOptions& options, char* error, int errorSize) {
  host = WebHost{};
  host.toggleShading = options.toggleShading;
  host.uncapped = options.uncapped;
  if (!viewer_web_open(CANVAS)) {
    std::snprintf(error, static_cast<size_t>(errorSize), "no page to draw in; run with --headless");
    return false;
  }
  host.open = true;
  RegisterCallbacks();
  return true;
}

// Events arrive by themselves (callbacks while the program waits): nothing
// to fetch here.
void Poll() {}

// Once an iteration: show the display when it changed and wait for the next
// animation frame, so the loop runs at the page's refresh rate.
void Pace() {
  if (!host.graphics) return;
  if (!host.rgbValid || host.rgbGeneration != dacGeneration) BuildRgbTable();
  const uint8_t* shown = ShownDisplay();
  const bool changed = !host.shownValid || std::memcmp(host.shown, shown, DISPLAY_BYTES) != 0;
  if (changed) {
    std::memcpy(host.shown, shown, DISPLAY_BYTES);
    host.shownValid = true;
    for (int i = 0; i < DISPLAY_BYTES; ++i) host.pixels[i] = host.rgb[shown[i]];
  }
  viewer_web_present(changed ? reinterpret_cast<const uint8_t*>(host.pixels) : nullptr, displayMemory,
                     dacLevels, shown, host.uncapped ? 1 : 0);
}

void ModeChanged(int mode) {
  host.graphics = host.open && mode == VIDEO_MODE_13H;
  if (!host.graphics && host.locked) viewer_web_exit_pointer_lock();
  if (!host.graphics) SetButtons(0);
}

void WaitKey() { viewer_web_wait_key(); }

void Close() {
  if (!host.open) return;
  emscripten_html5_remove_all_event_listeners();
  if (host.locked) viewer_web_exit_pointer_lock();
  viewer_web_close();
  host.open = false;
  host.graphics = false;
}

bool Available(char* error, int errorSize) {
  if (viewer_web_open(CANVAS)) return true;
  std::snprintf(error, static_cast<size_t>(errorSize), "no page to draw in; run with --headless");
  return false;
}

}  // namespace

// Listed in the table of hosts.cpp.
extern const Host hostWeb = {"web", true, Available, Open, Poll, ModeChanged, Close, WaitKey, Pace, Note};

// The page asks the run to end (a new world was chosen): the loop reads it
// as Escape, a pending start-up key wait is ended by the page itself.
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostRequestQuit() { quitRequested = true; }
// The page's switch for one finger: 1 turns the selected object (the PC's
// mouse), 0 orbits (the default).
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostSetFingerTurnsObject(int on) { fingerTurnsObject = on != 0; }
