// Animated GIF encoder over giflib, encoding into memory and handing the
// stream to a sink at the end.
#include "formats/gif_write.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/dac_colour.h"

struct GifAnimation {
  GifFileType* file = nullptr;
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;      // the encoded stream so far
  std::vector<uint8_t> previous;   // the frame before, as a viewer shows it
  uint8_t previousLevels[768];     // and its DAC levels
  uint8_t globalLevels[768];       // the first frame's levels: the global colour map
  std::vector<GifPixelType> line;  // one row for giflib, which masks it in place
  int frames = 0;
};

namespace {

constexpr int COLOURS = 256;

int AppendBytes(GifFileType* file, const GifByteType* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(file->UserData);
  try {
    bytes->insert(bytes->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return size;
}

// The 256 colours of 6-bit levels, widened as every image writer does.
ColorMapObject* MakeColourMap(const uint8_t* levels6) {
  GifColorType colours[COLOURS];
  for (int i = 0; i < COLOURS; ++i) {
    const DacRgb c = DacColour(levels6, i);
    colours[i] = {c.red, c.green, c.blue};
  }
  return GifMakeMapObject(COLOURS, colours);
}

bool Fail(char* error, int errorSize, const char* what, int code) {
  std::snprintf(error, static_cast<size_t>(errorSize), "GIF %s: %s", what, GifErrorString(code));
  return false;
}

// Writes the animation's header: the screen with the global colour map,
// then the looping block (repeat forever).
bool PutHeader(GifAnimation* gif, const uint8_t* levels6) {
  ColorMapObject* map = MakeColourMap(levels6);
  if (!map) return false;
  EGifSetGifVersion(gif->file, true);
  bool ok = EGifPutScreenDesc(gif->file, gif->width, gif->height, 8, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  static const uint8_t loopForever[3] = {1, 0, 0};  // sub-block 1: repeat count 0
  ok = ok && EGifPutExtensionLeader(gif->file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif->file, 11, "NETSCAPE2.0") == GIF_OK &&
       EGifPutExtensionBlock(gif->file, 3, loopForever) == GIF_OK &&
       EGifPutExtensionTrailer(gif->file) == GIF_OK;
  std::memcpy(gif->globalLevels, levels6, sizeof gif->globalLevels);
  return ok;
}

struct Rect {
  int left, top, width, height;
};

// The smallest rectangle where pixels differ from the frame before; one
// pixel when nothing changed, since every GIF image holds at least one.
Rect ChangedRect(const GifAnimation* gif, const uint8_t* pixels) {
  int top = gif->height, bottom = -1, left = gif->width, right = -1;
  for (int y = 0; y < gif->height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(gif->width);
    const uint8_t* before = gif->previous.data() + static_cast<size_t>(y) * static_cast<size_t>(gif->width);
    if (std::memcmp(row, before, static_cast<size_t>(gif->width)) == 0) continue;
    if (top > y) top = y;
    bottom = y;
    int x0 = 0, x1 = gif->width - 1;
    while (row[x0] == before[x0]) ++x0;
    while (row[x1] == before[x1]) --x1;
    if (left > x0) left = x0;
    if (right < x1) right = x1;
  }
  if (bottom < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

GifAnimation* GifBegin(int width, int height, char* error, int errorSize) {
  auto* gif = new (std::nothrow) GifAnimation;
  if (!gif) {
    std::snprintf(error, static_cast<size_t>(errorSize), "out of memory for the GIF");
    return nullptr;
  }
  try {
    gif->width = width;
    gif->height = height;
    gif->previous.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    gif->line.resize(static_cast<size_t>(width));
    gif->bytes.reserve(1 << 20);
  } catch (const std::bad_alloc&) {
    delete gif;
    std::snprintf(error, static_cast<size_t>(errorSize), "out of memory for the GIF");
    return nullptr;
  }
  int code = 0;
  gif->file = EGifOpen(&gif->bytes, AppendBytes, &code);
  if (!gif->file) {
    delete gif;
    Fail(error, errorSize, "start", code);
    return nullptr;
  }
  return gif;
}

bool GifAddFrame(GifAnimation* gif, const uint8_t* pixels, const uint8_t* levels6, int delayCentiseconds,
                 char* error, int errorSize) {
  if (gif->frames == 0 && !PutHeader(gif, levels6)) return Fail(error, errorSize, "header", gif->file->Error);
  // A palette change recolours pixels outside any rectangle too: the whole
  // frame is stored, with a colour map of its own unless it is the global one.
  const bool samePalette = gif->frames > 0 && std::memcmp(levels6, gif->previousLevels, 768) == 0;
  const Rect r = samePalette ? ChangedRect(gif, pixels) : Rect{0, 0, gif->width, gif->height};
  ColorMapObject* local = nullptr;
  if (std::memcmp(levels6, gif->globalLevels, 768) != 0) {
    local = MakeColourMap(levels6);
    if (!local) return Fail(error, errorSize, "colour map", E_GIF_ERR_NOT_ENOUGH_MEM);
  }
  // giflib keeps a copy of the last local map and drops it without freeing
  // when an image has none: free it here.
  if (!local && gif->file->Image.ColorMap) {
    GifFreeMapObject(gif->file->Image.ColorMap);
    gif->file->Image.ColorMap = nullptr;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = delayCentiseconds;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t extensionSize = EGifGCBToExtension(&control, extension);
  bool ok = EGifPutExtension(gif->file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionSize), extension) ==
                GIF_OK &&
            EGifPutImageDesc(gif->file, r.left, r.top, r.width, r.height, false, local) == GIF_OK;
  if (local) GifFreeMapObject(local);
  for (int y = r.top; ok && y < r.top + r.height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(gif->width) + r.left;
    std::memcpy(gif->line.data(), row, static_cast<size_t>(r.width));
    ok = EGifPutLine(gif->file, gif->line.data(), r.width) == GIF_OK;
  }
  if (!ok) return Fail(error, errorSize, "frame", gif->file->Error);
  std::memcpy(gif->previous.data(), pixels, gif->previous.size());
  std::memcpy(gif->previousLevels, levels6, sizeof gif->previousLevels);
  ++gif->frames;
  return true;
}

bool GifEnd(GifAnimation* gif, ByteSink sink, void* context, char* error, int errorSize) {
  const size_t size = static_cast<size_t>(errorSize);
  if (gif->frames == 0) {
    GifDiscard(gif);
    std::snprintf(error, size, "no frames to write");
    return false;
  }
  int code = 0;
  const bool closed = EGifCloseFile(gif->file, &code) == GIF_OK;
  gif->file = nullptr;
  if (!closed) {
    GifDiscard(gif);
    std::snprintf(error, size, "cannot write GIF: %s", GifErrorString(code));
    return false;
  }
  const bool written = sink(context, gif->bytes.data(), gif->bytes.size());
  GifDiscard(gif);
  if (!written) std::snprintf(error, size, "cannot write");
  return written;
}

void GifDiscard(GifAnimation* gif) {
  int code = 0;
  if (gif->file) EGifCloseFile(gif->file, &code);
  delete gif;
}
