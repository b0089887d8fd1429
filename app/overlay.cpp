// The help box and the notices, drawn over the presented display.
#include "app/overlay.h"

#include <cstring>

#include "app/platform/display.h"
#include "app/platform/notices.h"
#include "video/font.h"
#include "video/framebuffer.h"

namespace {

constexpr int CELL = 8;          // pixels of a character cell, each way
constexpr int KEY_COLUMNS = 16;  // characters of the key column in the help

// Draws up to OVERLAY_COLUMNS characters of text at (x, y) on the background.
void DrawRow(int x, int y, uint8_t ink, const char* text, size_t length) {
  // A wrapped notice passes a slice that does not end where its row does, so the text is copied
  // and terminated here. It is also cut at the right edge: at x = 8 one cell is used up and 39
  // characters fit.
  char row[OVERLAY_COLUMNS + 1];
  const size_t room = static_cast<size_t>(OVERLAY_COLUMNS - x / CELL);
  if (length > room) length = room;
  std::memcpy(row, text, length);
  row[length] = '\0';
  DrawTextOpaque(x, y, ink, OVERLAY_BACKGROUND, row);
}

void FillRow(int y) {
  char blank[OVERLAY_COLUMNS + 1];
  std::memset(blank, ' ', OVERLAY_COLUMNS);
  blank[OVERLAY_COLUMNS] = '\0';
  DrawTextOpaque(0, y, OVERLAY_INK, OVERLAY_BACKGROUND, blank);
}

void DrawHelp() {
  int y = HELP_TOP_ROW;
  for (int i = 0; i < helpLineCount; ++i, y += CELL) {
    FillRow(y);
    const HelpLine& line = helpLines[i];
    DrawRow(CELL, y, OVERLAY_KEY_INK, line.keys, std::strlen(line.keys));
    // Actions start in column 17 and have 23 characters; drawn second, they would cover a key text
    // longer than 16.
    DrawRow(CELL * (KEY_COLUMNS + 1), y, OVERLAY_INK, line.action, std::strlen(line.action));
  }
}

int WrappedRows(const char* text) {
  const size_t length = std::strlen(text);
  // Rounds up: 40 characters take 1 row, 41 take 2. An empty notice still takes up a row.
  return length == 0 ? 1 : static_cast<int>((length + OVERLAY_COLUMNS - 1) / OVERLAY_COLUMNS);
}

void DrawNotices(const char* const* texts, int count) {
  // Newest at the bottom, older ones above it, until the room runs out.
  int bottom = NOTICE_BOTTOM_ROW + CELL;
  for (int i = count - 1; i >= 0; --i) {
    const int rows = WrappedRows(texts[i]);
    const int top = bottom - rows * CELL;
    // A notice is drawn whole or not at all, and the first without room ends the loop, so older
    // ones are dropped even if shorter.
    if (top < NOTICE_TOP_ROW) break;
    const size_t length = std::strlen(texts[i]);
    for (int r = 0; r < rows; ++r) {
      // 85 characters make 3 rows, from offsets 0, 40 and 80; DrawRow cuts the first two to 40 and
      // the last gets 5.
      const size_t start = static_cast<size_t>(r) * OVERLAY_COLUMNS;
      DrawRow(0, top + r * CELL, OVERLAY_INK, texts[i] + start, length - start);
    }
    bottom = top;
  }
}

}  // namespace

// These 15 lines fill pixel rows 52 to 171; one more would run into the newest notice's last line
// at 174.
const HelpLine helpLines[] = {
    {"Controls", "(F1 or ? hides)"},
    {"drag", "orbit round the focus"},
    {"wheel", "zoom in and out"},
    {"Shift+drag", "pan (middle-drag too)"},
    {"Enter", "reset the view"},
    {"double-click", "capture the mouse:"},
    {"", "it turns the object,"},
    {"", "+ left button: z turn"},
    {"Ctrl+F10", "release the mouse"},
    {"A .. N", "select object 0..13"},
    {"4 6, 8 2, 9 3", "camera x, y, z steps"},
    {"Ctrl+F5", "save a shot"},
    {"Ctrl+F6", "next shading mode"},
    {"Alt+Enter", "full screen"},
    {"Escape", "quit"},
};
const int helpLineCount = sizeof helpLines / sizeof helpLines[0];

void DrawOverlays(bool help, int64_t nowNs) {
  const char* texts[NOTICE_COUNT];
  const int count = CurrentNotices(nowNs, texts);
  if (help) DrawHelp();
  DrawNotices(texts, count);
}

void ComposeOverlays(bool help, int64_t nowNs) {
  const char* texts[NOTICE_COUNT];
  const int count = CurrentNotices(nowNs, texts);
  displayOverlaid = help || count > 0;
  if (!displayOverlaid) return;
  std::memcpy(overlaidDisplay, displayMemory, DISPLAY_BYTES);
  // DrawHelp and DrawNotices draw into whatever screen points at, so it is switched to the copy
  // and put back afterwards; otherwise later drawing would land in the copy too.
  uint8_t* saved = screen;
  screen = overlaidDisplay;
  if (help) DrawHelp();
  DrawNotices(texts, count);
  screen = saved;
}
