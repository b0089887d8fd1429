// The SDL2 window host: shows display memory through the DAC in a window and
// turns the window's keyboard and mouse events into the PC's key queue,
// mouse counts and buttons, or into camera gestures (view_input.h).
// Everything happens inside poll().
//
// The mouse starts free: dragging with the left button orbits the camera,
// with Shift or the middle button pans, the wheel zooms, and the PC sees
// neither motion nor buttons. A double-click captures it (relative mode)
// for the PC's mouse, which then turns the selected object; Ctrl+F10, or
// the focus going elsewhere, frees it again. The window is
// refreshed at most once per monitor refresh, without vsync. Paced (the
// default), a poll that finds a new frame in display memory sleeps until the
// next refresh is due and shows it, so the loop makes one frame per refresh;
// uncapped, polls never sleep and the loop runs as fast as frames are made.
// A window the user minimised or hid makes the poll wait for events instead.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/platform/clock.h"
#include "app/platform/display.h"
#include "app/platform/host.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/notices.h"
#include "app/platform/sdl_keys.h"
#include "app/platform/vga.h"
#include "app/platform/view_input.h"
#include "formats/screen.h"

namespace {

constexpr int FRAME_WIDTH = SCREEN_WIDTH;
constexpr int FRAME_HEIGHT = SCREEN_HEIGHT;
constexpr int DEFAULT_REFRESH_HZ = 60;   // when the display reports no rate
constexpr int64_t NOTE_NS = 3000000000;  // how long a note stays in the title
// Events are fetched from the window system at most this often: the PC polls
// several times a frame and each fetch costs a few microseconds.
constexpr int64_t PUMP_NS = 500000;
constexpr const char* TITLE = "viewer";

struct SdlHost {
  bool videoStarted = false;  // SDL video subsystem initialised
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // 320x200 ARGB8888, streaming
  bool squarePixels = false;
  bool coversScreen = false;  // full-screen without a window manager: borderless, display-sized
  SDL_Rect windowed = {};     // place and size to return to from there
  bool shown = false;
  bool captured = false;         // relative mouse mode on: motion and buttons go to the PC
  bool swallowButtonUp = false;  // the double-click that captured the mouse
  uint32_t buttons = 0;          // the PC's: bit 0 left, bit 1 right, bit 2 middle
  uint32_t dragButtons = 0;      // buttons held on the free mouse (the same bits)
  KeyTranslator keys;
  uint32_t rgb[256] = {};
  bool rgbValid = false;
  uint32_t rgbGeneration = 0;  // dacGeneration the table was built from
  int64_t refreshNs = 1000000000 / DEFAULT_REFRESH_HZ;
  int64_t dueNs = 0;  // when the next refresh is due (MonotonicNanos)
  int64_t lastPumpNs = 0;
  bool paced = true;
  uint32_t shownFrame = 0;    // displayFrames at the latest refresh
  bool inputArrived = false;  // a key or button event since the flag was cleared
  const char* (*toggleShading)() = nullptr;
  bool redraw = true;   // present at the next poll, due or not
  char note[160] = {};  // transient title text (screenshot result, shading)
  int64_t noteUntilNs = 0;
  char title[256] = {};  // the title last set
};

SdlHost host;

void SetHints() {
  // Raw device counts in relative mode, not counts scaled to the window.
  SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_SCALING, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Ctrl+C and SIGTERM behave as they do without a window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, TITLE);
}

// Without a display SDL falls back on drivers that show nothing (offscreen,
// dummy); those count only when SDL_VIDEODRIVER asks for them. Wayland is
// left out without XDG_RUNTIME_DIR, where its library prints an error.
bool ChooseVideoDrivers() {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (asked && asked[0] != '\0') return true;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  char list[256] = "";
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (!std::strcmp(name, "offscreen") || !std::strcmp(name, "dummy") || !std::strcmp(name, "evdev"))
      continue;
    if (!std::strcmp(name, "wayland") && (!runtimeDir || runtimeDir[0] == '\0')) continue;
    const size_t used = std::strlen(list);
    std::snprintf(list + used, sizeof list - used, "%s%s", used ? "," : "", name);
  }
  if (list[0] == '\0') return false;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, list);
  return true;
}

bool StartVideo() {
  if (host.videoStarted) return true;
  SetHints();
  if (!ChooseVideoDrivers()) {
    SDL_SetError("no video driver that shows a window");
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  host.videoStarted = true;
  return true;
}

void StopVideo() {
  if (!host.videoStarted) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  host.videoStarted = false;
}

void UpdateRefreshInterval() {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(host.window);
  int hz = DEFAULT_REFRESH_HZ;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  host.refreshNs = 1000000000 / hz;
}

void SetButtons(uint32_t buttons) {
  host.buttons = buttons;
  SetMouseButtons(buttons);
}

// The free mouse's drags end (the button let go, or the mouse captured).
void EndDrags() {
  if (host.dragButtons) SDL_CaptureMouse(SDL_FALSE);
  host.dragButtons = 0;
}

void Capture() {
  if (host.captured || !host.shown) return;
  EndDrags();
  if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return;
  host.captured = true;
  PostNotice("mouse captured (Ctrl+F10 releases it)");
}

void Release() {
  if (host.captured) {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    PostNotice("mouse released; double-click captures");
  }
  host.captured = false;
  EndDrags();
  SetButtons(0);
}

// Display pixels per window unit, across and down: the frame's place in
// the window as the mouse measures it.
void DisplayPixelsPerWindowUnit(double* x, double* y) {
  int width = 0, height = 0;
  SDL_GetWindowSize(host.window, &width, &height);
  const SDL_Rect rect = FrameRect(width, height, host.squarePixels);
  *x = rect.w > 0 ? static_cast<double>(FRAME_WIDTH) / rect.w : 0;
  *y = rect.h > 0 ? static_cast<double>(FRAME_HEIGHT) / rect.h : 0;
}

// Motion of the free mouse: a drag orbits, or pans with the middle button
// or Shift held.
void Drag(int dx, int dy) {
  if (!host.dragButtons) return;
  double sx, sy;
  DisplayPixelsPerWindowUnit(&sx, &sy);
  const bool pan = (host.dragButtons & 4) || (SDL_GetModState() & KMOD_SHIFT);
  if (pan) {
    AddPanDrag(dx * sx, dy * sy);
  } else if (host.dragButtons & 1) {
    AddOrbitDrag(dx * sx, dy * sy);
  }
}

void SetNote(const char* text) {
  std::snprintf(host.note, sizeof host.note, "%s", text);
  host.noteUntilNs = MonotonicNanos() + NOTE_NS;
}

void UpdateTitle() {
  char title[sizeof host.title];
  const char* state = host.captured
                          ? " - mouse captured, Ctrl+F10 releases it"
                          : " - drag to orbit, wheel to zoom, F1 for help, double-click captures the mouse";
  if (host.note[0] != '\0' && MonotonicNanos() >= host.noteUntilNs) host.note[0] = '\0';
  if (host.note[0] != '\0') {
    std::snprintf(title, sizeof title, "%s%s - %s", TITLE, state, host.note);
  } else {
    std::snprintf(title, sizeof title, "%s%s", TITLE, state);
  }
  if (std::strcmp(title, host.title) == 0) return;
  std::memcpy(host.title, title, sizeof title);
  SDL_SetWindowTitle(host.window, title);
}

// The application's answer to a request, shown in the title and on the
// display for a while.
void Note(const char* text) {
  SetNote(text);
  PostNotice("%s", text);
  if (host.window) UpdateTitle();
}

// True unless the window is on an X server without an EWMH window manager
// (a bare server, a kiosk), where nobody acts on SDL's full-screen request.
bool WindowManagerDoesFullscreen() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(host.window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && type == XA_WINDOW && count == 1;
}

bool Fullscreen() {
  return host.coversScreen || (SDL_GetWindowFlags(host.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Full-screen on or off. Without a window manager the window itself is made
// borderless and as large as its display, and put back where it was after.
void SetFullscreen(bool on) {
  if (on == Fullscreen()) return;
  host.redraw = true;
  if (!host.coversScreen && WindowManagerDoesFullscreen()) {
    SDL_SetWindowFullscreen(host.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  if (on) {
    SDL_GetWindowPosition(host.window, &host.windowed.x, &host.windowed.y);
    SDL_GetWindowSize(host.window, &host.windowed.w, &host.windowed.h);
    SDL_Rect bounds;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(host.window));
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return;
    SDL_SetWindowBordered(host.window, SDL_FALSE);
    SDL_SetWindowPosition(host.window, bounds.x, bounds.y);
    SDL_SetWindowSize(host.window, bounds.w, bounds.h);
  } else {
    SDL_SetWindowSize(host.window, host.windowed.w, host.windowed.h);
    SDL_SetWindowPosition(host.window, host.windowed.x, host.windowed.y);
    SDL_SetWindowBordered(host.window, SDL_TRUE);
  }
  host.coversScreen = on;
}

void Show() {
  SDL_ShowWindow(host.window);
  SDL_RaiseWindow(host.window);
  host.shown = true;
  host.redraw = true;
  UpdateRefreshInterval();
}

void Hide() {
  Release();
  SDL_HideWindow(host.window);
  host.shown = false;
}

uint32_t ButtonBit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      quitRequested = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Release();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      UpdateRefreshInterval();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      host.redraw = true;
      break;
    default:
      break;
  }
}

void HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quitRequested = true;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
      if (!host.shown) break;
      host.inputArrived = true;
      switch (TranslateKeyEvent(&host.keys, event)) {
        case WindowAction::TOGGLE_FULLSCREEN:
          SetFullscreen(!Fullscreen());
          break;
        case WindowAction::RELEASE_MOUSE:
          Release();
          break;
        case WindowAction::SCREENSHOT:
          ++shotRequests;  // the application writes it after this poll
          break;
        case WindowAction::TOGGLE_SHADING:
          if (host.toggleShading) Note(host.toggleShading());
          break;
        case WindowAction::NONE:
          break;
      }
      break;
    case SDL_MOUSEMOTION:
      if (host.captured) {
        AddMouseMotion(event.motion.xrel, event.motion.yrel);
      } else {
        Drag(event.motion.xrel, event.motion.yrel);
      }
      break;
    case SDL_MOUSEWHEEL:
      if (host.shown) {
        // Forward (away from the user) zooms in, whatever the system's
        // scrolling direction; a touchpad gives fractions of a notch.
        const double notches = event.wheel.preciseY;
        AddZoomNotches(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches : notches);
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      host.inputArrived = true;
      if (host.captured) {
        SetButtons(host.buttons | ButtonBit(event.button.button));
      } else if (host.shown && event.button.button == SDL_BUTTON_LEFT && event.button.clicks >= 2) {
        Capture();
        host.swallowButtonUp = host.captured;
      } else if (host.shown) {
        if (!host.dragButtons) SDL_CaptureMouse(SDL_TRUE);  // the drag goes on outside the window
        host.dragButtons |= ButtonBit(event.button.button);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (host.swallowButtonUp && event.button.button == SDL_BUTTON_LEFT) {
        host.swallowButtonUp = false;
        break;
      }
      if (host.captured) {
        SetButtons(host.buttons & ~ButtonBit(event.button.button));
      } else if (host.dragButtons) {
        host.dragButtons &= ~ButtonBit(event.button.button);
        if (!host.dragButtons) SDL_CaptureMouse(SDL_FALSE);
      }
      break;
    default:
      break;
  }
}

void Present() {
  if (!host.rgbValid || host.rgbGeneration != dacGeneration) {
    BuildRgbTable(dacLevels, host.rgb);
    host.rgbGeneration = dacGeneration;
    host.rgbValid = true;
  }
  void* pixels;
  int pitch;
  if (SDL_LockTexture(host.texture, nullptr, &pixels, &pitch) == 0) {
    ConvertFrame(ShownDisplay(), host.rgb, pixels, pitch);
    SDL_UnlockTexture(host.texture);
  }
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(host.renderer, &width, &height);
  // Full screen: whole-number scales only, so every pixel is as large as
  // its neighbours; a window fills its shape as the user sized it.
  const SDL_Rect rect = Fullscreen() ? WholeScaleRect(width, height, host.squarePixels)
                                     : FrameRect(width, height, host.squarePixels);
  SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
  SDL_RenderClear(host.renderer);
  SDL_RenderCopy(host.renderer, host.texture, nullptr, &rect);
  SDL_RenderPresent(host.renderer);
}

// Presents when a refresh is due, or at once after an exposure. Refreshes
// keep to their schedule; one late by a whole interval starts it anew.
void RefreshIfDue(int64_t now) {
  if (!host.redraw && now < host.dueNs) return;
  host.redraw = false;
  if (now >= host.dueNs) {
    host.dueNs = now - host.dueNs < host.refreshNs ? host.dueNs + host.refreshNs : now + host.refreshNs;
  }
  host.shownFrame = displayFrames;
  Present();
}

void SleepUntil(int64_t deadlineNs) {
  const int64_t wait = deadlineNs - MonotonicNanos();
  if (wait <= 0) return;
  const timespec span = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
  nanosleep(&span, nullptr);  // a signal may end it early; the next poll catches up
}

void PumpEvents() {
  host.lastPumpNs = MonotonicNanos();
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) HandleEvent(event);
  UpdateTitle();
}

// Minimised, or unmapped by someone else than this host (Hide clears shown).
bool Concealed() {
  return host.shown && (SDL_GetWindowFlags(host.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

// Nobody sees the frames of a concealed window: wait for its events instead
// of making them, until it is shown again, the user closes it or presses a
// key or button (Escape still ends the run).
void WaitWhileConcealed() {
  constexpr int WAKE_MS = 250;  // title notes still expire while waiting
  host.inputArrived = false;
  while (Concealed() && !quitRequested && !host.inputArrived) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, WAKE_MS)) HandleEvent(event);
    PumpEvents();
  }
  host.redraw = true;
}

// True when the renderer draws through OpenGL on a software rasteriser
// (no GPU): SDL's own software renderer presents the window for a fraction
// of the cost.
bool OnSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER; the renderer's context is current
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(GL_RENDERER_NAME) : nullptr;
  return name && IsSoftwareGlRenderer(reinterpret_cast<const char*>(name));
}

// The accelerated renderer unless it is a software rasteriser in disguise
// (SDL_RENDER_DRIVER, when set, is taken as it is), else SDL's software one.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (renderer && !(asked && asked[0] != '\0') && OnSoftwareGl(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }
  if (!renderer) {
    // The window surface straight to the window system, not through a GL
    // texture that the same software rasteriser would draw.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  return renderer;
}

void DestroyWindow() {
  if (host.texture) SDL_DestroyTexture(host.texture);
  if (host.renderer) SDL_DestroyRenderer(host.renderer);
  if (host.window) SDL_DestroyWindow(host.window);
  host.texture = nullptr;
  host.renderer = nullptr;
  host.window = nullptr;
}

bool Open(const HostOptions& options, char* error, int errorSize) {
  if (!StartVideo()) {
    std::snprintf(error, errorSize, "cannot start the display: %s", SDL_GetError());
    return false;
  }
  host = SdlHost{};
  host.videoStarted = true;
  host.squarePixels = options.squarePixels;
  host.paced = !options.uncapped;
  host.toggleShading = options.toggleShading;
  const int frameH = options.squarePixels ? FRAME_HEIGHT : 240;
  int scale = options.scale;
  SDL_Rect usable;
  const bool bounded = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  if (scale <= 0) {
    scale = bounded ? DefaultScale(usable.w, usable.h, options.squarePixels) : 2;
  } else if (bounded && scale > FitScale(usable.w, usable.h, options.squarePixels)) {
    const int fit = FitScale(usable.w, usable.h, options.squarePixels);
    std::fprintf(stderr, "viewer: note: --scale %d is larger than the screen (%dx%d); using --scale %d\n",
                 scale, usable.w, usable.h, fit);
    scale = fit;
  }
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  host.window = SDL_CreateWindow(TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, FRAME_WIDTH * scale,
                                 frameH * scale, flags);
  if (host.window) {
    SDL_SetWindowMinimumSize(host.window, FRAME_WIDTH, FRAME_HEIGHT);
    host.renderer = CreateRenderer(host.window);
  }
  if (host.renderer) {
    host.texture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     FRAME_WIDTH, FRAME_HEIGHT);
  }
  if (!host.texture) {
    std::snprintf(error, errorSize, "cannot open a window: %s", SDL_GetError());
    DestroyWindow();
    StopVideo();
    return false;
  }
  SDL_SetTextureScaleMode(host.texture, SDL_ScaleModeNearest);
  if (options.fullscreen) SetFullscreen(true);
  SDL_StartTextInput();
  UpdateTitle();
  return true;
}

void Poll() {
  if (!host.window) return;
  if (!host.shown && videoMode == VIDEO_MODE_13H) Show();
  if (host.shown && host.paced && displayFrames != host.shownFrame) SleepUntil(host.dueNs);
  if (MonotonicNanos() - host.lastPumpNs >= PUMP_NS) PumpEvents();
  if (Concealed()) WaitWhileConcealed();
  if (host.shown) RefreshIfDue(MonotonicNanos());
}

void ModeChanged(int mode) {
  if (host.window && mode != VIDEO_MODE_13H && host.shown) Hide();
}

void Close() {
  if (host.window) {
    Release();
    SDL_StopTextInput();
  }
  DestroyWindow();
  StopVideo();
  host = SdlHost{};
}

bool Available(char* error, int errorSize) {
  if (StartVideo() && SDL_GetNumVideoDisplays() > 0) return true;
  std::snprintf(error, static_cast<size_t>(errorSize),
                "no display available (is DISPLAY set?); run with --headless to render without a window");
  return false;
}

}  // namespace

// Listed in the table of hosts.cpp.
extern const Host hostSdl = {"sdl",       true,  Available,       Open,    Poll,
                             ModeChanged, Close, WaitTerminalKey, nullptr, Note};
