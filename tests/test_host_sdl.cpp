// The window host's pure parts: SDL keyboard events to PC key codes, the
// mouse counters they feed, the DAC-to-RGB table and the frame placement.
// No window is opened: events are built by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/display.h"
#include "app/platform/keyboard.h"
#include "app/platform/mouse.h"
#include "app/platform/sdl_keys.h"
#include "app/platform/web_keys.h"
#include "formats/png_write.h"
#include "tests/support/fixture.h"

namespace {

// Builds key events by hand, sends them through TranslateKeyEvent and reads the resulting codes
// back with KeyWaiting and ReadKey; browser events go through TranslateWebKey and must give the
// same codes. The remaining tests call the mouse counters, the colour conversion and the window
// geometry functions directly and compare them with worked cases. Queued keys and mouse counts
// outlive a single call, so the tests that use them run on FreshState and read out what they put
// in. Events are zeroed before they are filled, so a field no helper sets is zero and not leftover
// stack data.
SDL_Event KeyDown(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod = KMOD_NONE, bool repeat = false) {
  SDL_Event event;
  std::memset(&event, 0, sizeof event);
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  return event;
}

// SDL reports the typed character, with layout and Shift applied, in an event separate from the
// key press. snprintf cuts text that is too long for SDL's fixed array and always ends it with a
// zero.
SDL_Event Text(const char* text) {
  SDL_Event event;
  std::memset(&event, 0, sizeof event);
  event.type = SDL_TEXTINPUT;
  std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
  return event;
}

// A printable key as SDL delivers it: the press, then the typed text.
std::vector<SDL_Event> Typed(SDL_Keycode sym, SDL_Scancode scancode, const char* text,
                             uint16_t mod = KMOD_NONE, bool repeat = false) {
  // The order matters: the translator sees the press before it knows the text, and the pair must
  // still give one code only.
  return {KeyDown(sym, scancode, mod, repeat), Text(text)};
}

// Empties the queue in reading order. An extended key adds two numbers, a 0 and then its scan
// code.
std::vector<int> DrainKeys() {
  std::vector<int> codes;
  while (KeyWaiting()) codes.push_back(ReadKey());
  return codes;
}

class SdlKeys : public FreshState {
 protected:
  // Only for events that belong to the program, since it expects NONE for each of them. Draining
  // at the end keeps one case's codes out of the next.
  std::vector<int> Translate(const std::vector<SDL_Event>& events) {
    for (const SDL_Event& event : events) {
      EXPECT_EQ(TranslateKeyEvent(&translator, event), WindowAction::NONE);
    }
    return DrainKeys();
  }

  // gtest builds a new fixture for each test, so this starts fresh there, but it lives on through
  // the cases of one test. Anything it remembers from a press can affect the next event.
  KeyTranslator translator;
};

// The codes are in reading order; an empty list means that the events must queue nothing.
struct KeyCase {
  const char* what;
  std::vector<SDL_Event> events;
  std::vector<int> codes;
};

TEST_F(SdlKeys, KeysGiveTheirPcCodes) {
  // Printable keys take their code from the text: Shift+A has the sym SDLK_a but gives 65. Ctrl+C
  // brings no text, so its code 3 has to come from the press. F1 to F10 run from 59 to 68, but F11
  // and F12 are 133 and 134, so they cannot be computed from F1. In the last case both UTF-8 bytes
  // of the accented letter are dropped and the characters round it are kept.
  const KeyCase cases[] = {
      {"letter", Typed(SDLK_a, SDL_SCANCODE_A, "a"), {97}},
      {"shifted letter", Typed(SDLK_a, SDL_SCANCODE_A, "A", KMOD_LSHIFT), {65}},
      {"shifted digit", Typed(SDLK_1, SDL_SCANCODE_1, "!", KMOD_RSHIFT), {33}},
      {"space", Typed(SDLK_SPACE, SDL_SCANCODE_SPACE, " "), {32}},
      {"escape", {KeyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, {27}},
      {"enter", {KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN)}, {13}},
      {"keypad enter", {KeyDown(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER)}, {13}},
      {"backspace", {KeyDown(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)}, {8}},
      {"tab", {KeyDown(SDLK_TAB, SDL_SCANCODE_TAB)}, {9}},
      {"ctrl+letter", {KeyDown(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL)}, {3}},
      // Keypad digits give digits with Num Lock on (press and text) or off
      // (press only), never twice.
      {"keypad 8, num lock on", Typed(SDLK_KP_8, SDL_SCANCODE_KP_8, "8", KMOD_NUM), {56}},
      {"keypad 8, num lock off", {KeyDown(SDLK_KP_8, SDL_SCANCODE_KP_8)}, {56}},
      {"keypad 2 then typed 2",
       {KeyDown(SDLK_KP_2, SDL_SCANCODE_KP_2), KeyDown(SDLK_2, SDL_SCANCODE_2), Text("2")},
       {50, 50}},
      {"cursor up", {KeyDown(SDLK_UP, SDL_SCANCODE_UP)}, {0, 72}},
      {"cursor down", {KeyDown(SDLK_DOWN, SDL_SCANCODE_DOWN)}, {0, 80}},
      {"cursor left", {KeyDown(SDLK_LEFT, SDL_SCANCODE_LEFT)}, {0, 75}},
      {"cursor right", {KeyDown(SDLK_RIGHT, SDL_SCANCODE_RIGHT)}, {0, 77}},
      {"F1", {KeyDown(SDLK_F1, SDL_SCANCODE_F1)}, {0, 59}},
      {"F10", {KeyDown(SDLK_F10, SDL_SCANCODE_F10)}, {0, 68}},
      {"F11", {KeyDown(SDLK_F11, SDL_SCANCODE_F11)}, {0, 133}},
      {"F12", {KeyDown(SDLK_F12, SDL_SCANCODE_F12)}, {0, 134}},
      {"home", {KeyDown(SDLK_HOME, SDL_SCANCODE_HOME)}, {0, 71}},
      {"end", {KeyDown(SDLK_END, SDL_SCANCODE_END)}, {0, 79}},
      {"page up", {KeyDown(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP)}, {0, 73}},
      {"page down", {KeyDown(SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN)}, {0, 81}},
      {"insert", {KeyDown(SDLK_INSERT, SDL_SCANCODE_INSERT)}, {0, 82}},
      {"delete", {KeyDown(SDLK_DELETE, SDL_SCANCODE_DELETE)}, {0, 83}},
      {"shift+F2 is still F2", {KeyDown(SDLK_F2, SDL_SCANCODE_F2, KMOD_LSHIFT)}, {0, 60}},
      {"ctrl+F4 is still F4", {KeyDown(SDLK_F4, SDL_SCANCODE_F4, KMOD_LCTRL)}, {0, 62}},
      {"shift alone", {KeyDown(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT)}, {}},
      {"non-ASCII text is skipped", {Text("a\xC3\xA9 b")}, {97, 32, 98}},
  };
  // The cases share one translator and run in table order, so a keypad press that wrongly
  // swallowed later text would spoil the case after it.
  for (const KeyCase& c : cases) {
    EXPECT_EQ(Translate(c.events), c.codes) << c.what;
  }
}

TEST_F(SdlKeys, KeysTypedFasterThanFramesQueueInOrderAndRepeat) {
  std::vector<SDL_Event> events;
  for (const SDL_Event& e : Typed(SDLK_b, SDL_SCANCODE_B, "b")) events.push_back(e);
  events.push_back(KeyDown(SDLK_UP, SDL_SCANCODE_UP));
  events.push_back(KeyDown(SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, true));
  for (const SDL_Event& e : Typed(SDLK_KP_4, SDL_SCANCODE_KP_4, "4", KMOD_NUM)) events.push_back(e);
  // A held keypad digit repeats as press and text again, and that pair too must give one 52, not
  // two.
  for (const SDL_Event& e : Typed(SDLK_KP_4, SDL_SCANCODE_KP_4, "4", KMOD_NUM, true)) events.push_back(e);
  for (const SDL_Event& e : Typed(SDLK_n, SDL_SCANCODE_N, "N", KMOD_LSHIFT, true)) events.push_back(e);
  events.push_back(KeyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  // Everything is translated before the first read, so the queue has to hold all nine codes at
  // once.
  for (const SDL_Event& event : events) TranslateKeyEvent(&translator, event);

  // One code per read, the extended pairs split over two reads.
  const std::vector<int> expected = {98, 0, 72, 0, 72, 52, 52, 78, 27};
  for (int code : expected) {
    // ASSERT stops the test here, so ReadKey is not called on an empty queue.
    ASSERT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKey(), code);
  }
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(SdlKeys, WindowCombinationsAreKeptFromTheProgram) {
  struct ActionCase {
    SDL_Event event;
    WindowAction action;
  };
  // The left and right Alt keys both work, and so do the left and right Ctrl keys. A repeat of a
  // combination is still kept from the program, although its action is NONE.
  const ActionCase cases[] = {
      {KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT), WindowAction::TOGGLE_FULLSCREEN},
      {KeyDown(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT), WindowAction::TOGGLE_FULLSCREEN},
      {KeyDown(SDLK_F10, SDL_SCANCODE_F10, KMOD_LCTRL), WindowAction::RELEASE_MOUSE},
      {KeyDown(SDLK_F5, SDL_SCANCODE_F5, KMOD_RCTRL), WindowAction::SCREENSHOT},
      // Held down, a combination acts once and its repeats give nothing.
      {KeyDown(SDLK_F5, SDL_SCANCODE_F5, KMOD_LCTRL, true), WindowAction::NONE},
      {KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true), WindowAction::NONE},
  };
  for (const ActionCase& c : cases) {
    EXPECT_EQ(TranslateKeyEvent(&translator, c.event), c.action) << c.event.key.keysym.sym;
    // Checked after each event, so a stray code is reported with the key that caused it.
    EXPECT_FALSE(KeyWaiting()) << c.event.key.keysym.sym;
  }
  // Without their modifier the same keys are ordinary keys.
  EXPECT_EQ(Translate({KeyDown(SDLK_F5, SDL_SCANCODE_F5), KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN)}),
            (std::vector<int>{0, 63, 13}));
}

// The page's keys (browser key and code values) map as the window's do.
TEST_F(SdlKeys, PageKeysGiveTheWindowsCodes) {
  // The expected codes are not written out: they are whatever the window's translator gives for
  // the matching SDL events.
  struct PageCase {
    WebKeyEvent page;
    std::vector<SDL_Event> window;
  };
  // A short name for false that keeps the rows readable. As the rows show, the first flag is Ctrl,
  // the second Alt and the last repeat. Shift has no flag set and shows only in the key value,
  // such as "A" or "!".
  const bool o = false;
  // For keypad digits the physical code decides: Numpad8 gives 56 whether the browser calls the
  // key "8" or "ArrowUp", while the real ArrowUp key gives 0 and 72.
  const PageCase cases[] = {
      {{"a", "KeyA", o, o, o, o}, Typed(SDLK_a, SDL_SCANCODE_A, "a")},
      {{"A", "KeyA", o, o, o, o}, Typed(SDLK_a, SDL_SCANCODE_A, "A", KMOD_LSHIFT)},
      {{"!", "Digit1", o, o, o, o}, Typed(SDLK_1, SDL_SCANCODE_1, "!", KMOD_RSHIFT)},
      {{" ", "Space", o, o, o, o}, Typed(SDLK_SPACE, SDL_SCANCODE_SPACE, " ")},
      {{"Escape", "Escape", o, o, o, o}, {KeyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}},
      {{"Enter", "Enter", o, o, o, o}, {KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN)}},
      {{"Enter", "NumpadEnter", o, o, o, o}, {KeyDown(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER)}},
      {{"Backspace", "Backspace", o, o, o, o}, {KeyDown(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)}},
      {{"Tab", "Tab", o, o, o, o}, {KeyDown(SDLK_TAB, SDL_SCANCODE_TAB)}},
      {{"c", "KeyC", true, o, o, o}, {KeyDown(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL)}},
      {{"C", "KeyC", true, o, o, o}, {KeyDown(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT)}},
      {{"8", "Numpad8", o, o, o, o}, Typed(SDLK_KP_8, SDL_SCANCODE_KP_8, "8", KMOD_NUM)},
      {{"ArrowUp", "Numpad8", o, o, o, o}, {KeyDown(SDLK_KP_8, SDL_SCANCODE_KP_8)}},
      {{"+", "NumpadAdd", o, o, o, o}, Typed(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, "+", KMOD_NUM)},
      {{"ArrowUp", "ArrowUp", o, o, o, o}, {KeyDown(SDLK_UP, SDL_SCANCODE_UP)}},
      {{"ArrowUp", "ArrowUp", o, o, o, true}, {KeyDown(SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, true)}},
      {{"ArrowLeft", "ArrowLeft", o, o, o, o}, {KeyDown(SDLK_LEFT, SDL_SCANCODE_LEFT)}},
      {{"F1", "F1", o, o, o, o}, {KeyDown(SDLK_F1, SDL_SCANCODE_F1)}},
      {{"F5", "F5", o, o, o, o}, {KeyDown(SDLK_F5, SDL_SCANCODE_F5)}},
      {{"F12", "F12", o, o, o, o}, {KeyDown(SDLK_F12, SDL_SCANCODE_F12)}},
      {{"F4", "F4", true, o, o, o}, {KeyDown(SDLK_F4, SDL_SCANCODE_F4, KMOD_LCTRL)}},
      {{"Home", "Home", o, o, o, o}, {KeyDown(SDLK_HOME, SDL_SCANCODE_HOME)}},
      {{"PageDown", "PageDown", o, o, o, o}, {KeyDown(SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN)}},
      {{"Delete", "Delete", o, o, o, o}, {KeyDown(SDLK_DELETE, SDL_SCANCODE_DELETE)}},
      {{"Shift", "ShiftLeft", o, o, o, o}, {KeyDown(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT)}},
      {{"\xC3\xA9", "KeyE", o, o, o, o}, {Text("\xC3\xA9")}},
  };
  for (const PageCase& c : cases) {
    const WebKeyCodes page = TranslateWebKey(c.page);
    EXPECT_EQ(page.action, WebKeyAction::NONE) << c.page.code;
    // Only the first count entries of codes are compared. For Shift alone and for the accented
    // letter the window gives nothing, so count must be 0.
    EXPECT_EQ(std::vector<int>(page.codes, page.codes + page.count), Translate(c.window))
        << c.page.key << " " << c.page.code;
  }
  // The page keeps the window's combinations, once per press.
  const struct {
    WebKeyEvent page;
    WebKeyAction action;
  } actions[] = {
      {{"Enter", "Enter", false, true, false, false}, WebKeyAction::TOGGLE_FULLSCREEN},
      {{"F10", "F10", true, false, false, false}, WebKeyAction::RELEASE_MOUSE},
      {{"F5", "F5", true, false, false, false}, WebKeyAction::SCREENSHOT},
      {{"F5", "F5", true, false, false, true}, WebKeyAction::NONE},
      {{"F6", "F6", true, false, false, false}, WebKeyAction::TOGGLE_SHADING},
  };
  // Ctrl+F6 is an action here, while the window's table above has no case for it.
  for (const auto& a : actions) {
    const WebKeyCodes page = TranslateWebKey(a.page);
    EXPECT_EQ(page.action, a.action) << a.page.code;
    EXPECT_EQ(page.count, 0) << a.page.code;
  }
}

// A result of 0 means that the key has no extended code. The function keys count up from F1 at 59,
// so F7 is 59 + 6 = 65. Keypad 8 gives 0 because it stands for a digit and not for cursor up.
TEST(SdlScanCodes, OnlyExtendedKeysHaveOne) {
  EXPECT_EQ(ExtendedScanCode(SDL_SCANCODE_F7), 65);
  EXPECT_EQ(ExtendedScanCode(SDL_SCANCODE_A), 0);
  EXPECT_EQ(ExtendedScanCode(SDL_SCANCODE_KP_8), 0);
  EXPECT_EQ(ExtendedScanCode(SDL_SCANCODE_ESCAPE), 0);
}

using SdlMouse = FreshState;

TEST_F(SdlMouse, CountsAccumulateUntilReadAndReadingZeroesThem) {
  AddMouseMotion(3, -2);
  AddMouseMotion(4, 5);
  AddMouseMotion(-10, 0);
  // Starting at 99 shows that MouseMotion really writes both values, even when they are 0.
  int16_t dx = 99, dy = 99;
  MouseMotion(&dx, &dy);
  // 3 + 4 - 10 = -3 across and -2 + 5 + 0 = 3 down.
  EXPECT_EQ(dx, -3);
  EXPECT_EQ(dy, 3);
  MouseMotion(&dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  // A long fast motion between two readings is counted in full.
  for (int i = 0; i < 100; ++i) AddMouseMotion(250, -120);
  // 100 * 250 = 25000 still fits the 16-bit result, whose largest value is 32767.
  MouseMotion(&dx, &dy);
  EXPECT_EQ(dx, 25000);
  EXPECT_EQ(dy, -12000);
  SetMouseButtons(1);
  EXPECT_EQ(MouseButtons() & 1, 1u);
  SetMouseButtons(0);
  EXPECT_EQ(MouseButtons(), 0u);
}

TEST(SdlColours, DacLevelsWidenToEightBitsInArgb) {
  uint8_t levels[768];
  for (int i = 0; i < 256; ++i) {
    // The three channels follow different patterns, so swapped or repeated channels give wrong
    // colours.
    levels[3 * i] = static_cast<uint8_t>(i & 63);
    levels[3 * i + 1] = static_cast<uint8_t>(63 - (i & 63));
    levels[3 * i + 2] = static_cast<uint8_t>(i >> 2);
  }
  uint32_t table[256];
  BuildRgbTable(levels, table);
  // Level -> 8 bits: the six bits, then their top two again.
  const struct {
    int level;
    uint32_t eight;
  } widen[] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {47, 190}, {62, 251}, {63, 255}};
  for (const auto& w : widen) {
    EXPECT_EQ(WidenLevel(static_cast<uint8_t>(w.level)), w.eight) << w.level;
    // Entries below 64 have their own number as red level. Entry 16 has levels 16, 47 and 4, which
    // widen to 65, 190 and 16, so the table must hold 0xFF41BE10.
    EXPECT_EQ(table[w.level],
              0xFF000000u | (w.eight << 16) | (WidenLevel(63 - w.level) << 8) | WidenLevel(w.level >> 2))
        << w.level;
  }
  // Entry 255 has levels 63, 0 and 63: full red and blue without green.
  EXPECT_EQ(table[255], 0xFFFF00FFu);
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = table[i];
    EXPECT_EQ(c >> 24, 0xFFu);
    // Narrowing must undo widening for all three channels, so no level is lost on the way to the
    // screen colours and back.
    EXPECT_EQ(NarrowLevel((c >> 16) & 0xFF), levels[3 * i]) << i;
    EXPECT_EQ(NarrowLevel((c >> 8) & 0xFF), levels[3 * i + 1]) << i;
    EXPECT_EQ(NarrowLevel(c & 0xFF), levels[3 * i + 2]) << i;
  }
}

TEST(SdlColours, FrameConvertsThroughTheTableIntoPaddedRows) {
  uint32_t table[256];
  // Each index gets a grey of its own, so reading a wrong index shows as a wrong colour.
  for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010101);
  std::vector<uint8_t> indices(DISPLAY_BYTES);
  // Neighbours in a row differ by 7, and a pixel differs from the one above it by 193 (320 * 7 +
  // 1, modulo 256), so a slip by one column or one row is noticed.
  for (int i = 0; i < DISPLAY_BYTES; ++i) indices[i] = static_cast<uint8_t>(i * 7 + i / 320);
  const int pitch = 320 * 4 + 64;  // rows wider than the frame, as a texture may have
  std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * 200, 0xAB);
  ConvertFrame(indices.data(), table, pixels.data(), pitch);
  for (int y = 0; y < 200; ++y) {
    for (int x : {0, 1, 160, 319}) {
      uint32_t c;
      // Copied out with memcpy because the buffer is made of bytes; reading it through a uint32_t
      // pointer would break the aliasing rules.
      std::memcpy(&c, &pixels[static_cast<size_t>(y) * pitch + x * 4], 4);
      ASSERT_EQ(c, table[indices[y * 320 + x]]) << x << "," << y;
    }
    // The first byte after the 320 pixels must still hold the filler, so the conversion may not
    // write on into the padding.
    EXPECT_EQ(pixels[static_cast<size_t>(y) * pitch + 320 * 4], 0xAB) << "padding of row " << y;
  }
}

// Without square pixels the picture is 4:3, with them it is 320:200. In 1280x720 the height is the
// limit: 720 * 4 / 3 = 960 leaves bars of 160 on each side, while 720 * 320 / 200 = 1152 leaves
// bars of 64.
TEST(SdlFrame, FrameKeepsItsShapeCentredInAnyWindow) {
  const struct {
    int width, height;
    bool square;
    SDL_Rect rect;
  } cases[] = {
      {960, 720, false, {0, 0, 960, 720}},     // a whole multiple of 320x240
      {1280, 720, false, {160, 0, 960, 720}},  // wide: bars left and right
      {960, 800, false, {0, 40, 960, 720}},    // tall: bars above and below
      {1920, 1080, false, {240, 0, 1440, 1080}},
      {640, 400, true, {0, 0, 640, 400}},  // square pixels: 320x200 multiples
      {1280, 720, true, {64, 0, 1152, 720}},
      {320, 240, true, {0, 20, 320, 200}},
  };
  for (const auto& c : cases) {
    const SDL_Rect r = FrameRect(c.width, c.height, c.square);
    // SDL_Rect has no == operator, so the four numbers are compared as vectors, which gtest can
    // also print on a failure.
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
              (std::vector<int>{c.rect.x, c.rect.y, c.rect.w, c.rect.h}))
        << c.width << "x" << c.height << (c.square ? " square" : "");
  }
}

// The scale is the smaller of the two whole quotients. For 1920x1080 these are 1920 / 320 = 6 and
// 1080 / 240 = 4, so the picture is 1280x960 with bars of 320 and 60. At 300x200 the quotient is 0
// and the plain fit is used: 200 * 4 / 3 gives 266, and (300 - 266) / 2 = 17.
TEST(SdlFrame, FullScreenTakesTheLargestWholeScaleWithBlackBars) {
  const struct {
    int width, height;
    bool square;
    SDL_Rect rect;
  } cases[] = {
      {1920, 1080, false, {320, 60, 1280, 960}},  // 4 x 320x240; FrameRect would stretch to 1440x1080
      {1280, 1024, false, {0, 32, 1280, 960}},
      {2560, 1440, false, {320, 0, 1920, 1440}},  // exactly 6 rows of 240
      {1920, 1080, true, {160, 40, 1600, 1000}},  // 5 x 320x200
      {300, 200, false, {17, 0, 266, 200}},       // below 320x240: the shape that fits
  };
  for (const auto& c : cases) {
    const SDL_Rect r = WholeScaleRect(c.width, c.height, c.square);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
              (std::vector<int>{c.rect.x, c.rect.y, c.rect.w, c.rect.h}))
        << c.width << "x" << c.height << (c.square ? " square" : "");
  }
}

// One pixel too few in either direction costs a whole step: 1279 wide or 959 high gives 3, not 4.
// With square pixels a row step is 200 high, so 1080 lines hold 5 of them.
TEST(SdlFrame, AskedScaleIsClampedToWhatFitsTheScreen) {
  const struct {
    int width, height;
    bool square;
    int scale;
  } cases[] = {
      {1280, 1024, false, 4},  // 1280x960 fits exactly in width
      {1279, 1024, false, 3}, {1280, 959, false, 3}, {1280, 1024, true, 4},
      {1920, 1080, true, 5},  {300, 200, false, 1},  // never below 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitScale(c.width, c.height, c.square), c.scale)
        << c.width << "x" << c.height << (c.square ? " square" : "");
  }
}

// Leaves room round the window, unlike FitScale: 1280x1024 gives 3 because 4 would fill the whole
// width. In 1920x1040 scale 4 would take 960 of the 1040 lines and is refused, while in 2560x1400
// scale 5 takes 1200 of 1400 and is accepted. A screen smaller than the picture still gets 1.
TEST(SdlFrame, DefaultScaleIsTheLargestThatFitsComfortably) {
  const struct {
    int width, height;
    bool square;
    int scale;
  } cases[] = {
      {1280, 1024, false, 3}, {1920, 1040, false, 3}, {2560, 1400, false, 5},
      {1920, 1040, true, 4},  {640, 480, false, 1},   {200, 100, false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultScale(c.width, c.height, c.square), c.scale)
        << c.width << "x" << c.height << (c.square ? " square" : "");
  }
}

}  // namespace
