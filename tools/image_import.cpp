/*
 * Turns a picture file into palette indices and 6-bit palette levels, with libimagequant choosing
 * the colours. Both entry points load RGBA, blend it onto black, quantise and remap, then
 * translate the quantiser's own entry numbers through a slot table into the program's palette
 * positions. One fits the picture to the frame first and gives the quantiser every entry that is
 * not reserved; the other needs a picture of the final size and makes the quantiser work around
 * colours already in the palette. A failure can leave the bitmap partly filled, so its contents
 * count only when the result is true.
 */
#include "tools/image_import.h"

#include <libimagequant.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/dac_colour.h"
#include "tools/picture_file.h"

namespace {

// Rows are packed without padding, so data holds width * height * 4 bytes; the helpers below index
// it on that basis.
struct Rgba {
  std::vector<uint8_t> data;  // 4 bytes a pixel
  int width = 0, height = 0;
};

// The rectangle must lie wholly inside the input, as nothing here checks it. Rows are copied one
// at a time because the two images differ in row length.
Rgba Crop(const Rgba& in, int x0, int y0, int w, int h) {
  Rgba out{std::vector<uint8_t>(static_cast<size_t>(w) * h * 4), w, h};
  for (int y = 0; y < h; ++y)
    std::memcpy(&out.data[static_cast<size_t>(y) * w * 4],
                &in.data[(static_cast<size_t>(y0 + y) * in.width + x0) * 4], static_cast<size_t>(w) * 4);
  return out;
}

// A picture already at the target size is copied, so its pixels stay exact. Otherwise the filter
// works in linear light and weights colours by the alpha in channel 3, so transparent pixels do
// not bleed into their neighbours. False means the resizer failed.
bool Resize(const Rgba& in, int w, int h, Rgba* out) {
  if (in.width == w && in.height == h) {
    *out = in;
    return true;
  }
  out->data.assign(static_cast<size_t>(w) * h * 4, 0);
  out->width = w;
  out->height = h;
  return stbir_resize_uint8_srgb(in.data.data(), in.width, in.height, 0, out->data.data(), w, h, 0, 4, 3,
                                 0) != 0;
}

// The viewer draws every texel opaque: blend translucent pixels onto black.
void OntoBlack(Rgba* image) {
  for (size_t i = 0; i < image->data.size(); i += 4) {
    unsigned a = image->data[i + 3];
    // Adding 127 rounds to the nearest value: 201 at alpha 128 gives (25728 + 127) / 255 = 101,
    // where plain division would give 100.
    for (int c = 0; c < 3; ++c)
      image->data[i + c] = static_cast<uint8_t>((image->data[i + c] * a + 127) / 255);
    image->data[i + 3] = 255;
  }
}

std::string QuantiserFailure(liq_error code) {
  return code == LIQ_OUT_OF_MEMORY ? "out of memory reducing the picture to 256 colours"
                                   : "cannot reduce the picture to 256 colours";
}

struct LiqAttr {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct LiqImage {
  void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct LiqResult {
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

bool ImportImage(const std::string& path, const ImageOptions& options, Bitmap* bitmap, std::string* error) {
  Rgba source;
  if (!LoadPictureFile(path, &source.data, &source.width, &source.height, error)) return false;
  const int w = source.width, h = source.height;
  bitmap->sourceWidth = w;
  bitmap->sourceHeight = h;

  // The region of the frame that the picture fills, and where it sits.
  const int frameW = options.tile ? IMAGE_WIDTH / 2 : IMAGE_WIDTH;
  const int frameH = options.tile ? IMAGE_HEIGHT / 2 : IMAGE_HEIGHT;
  int regionW = frameW, regionH = frameH;
  Rgba input = source;
  if (options.fit == Fit::Crop) {
    // Cut the source to the frame's aspect ratio, centred.
    if (static_cast<long>(w) * frameH > static_cast<long>(h) * frameW) {
      // A source wider than the frame loses columns: 1920 x 1080 for a 320 x 200 frame keeps 1080
      // * 320 / 200 = 1728 columns, starting at column 96. The test above guarantees that the
      // rounded width never exceeds w, so the crop stays inside the source.
      int cw = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * frameW / frameH)));
      input = Crop(source, (w - cw) / 2, 0, cw, h);
    } else {
      // A source taller than the frame loses rows: 1000 x 1000 keeps 625 of them, starting at row
      // 187.
      int ch = std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * frameH / frameW)));
      input = Crop(source, 0, (h - ch) / 2, w, ch);
    }
  } else if (options.fit == Fit::Letterbox) {
    // The smaller scale lets both sides fit: 1000 x 1000 in 320 x 200 scales by 0.2 to a 200 x 200
    // region. The clamp keeps a very thin picture at least one texel thick; 1000 x 1 would
    // otherwise round to zero rows.
    double s = std::min(static_cast<double>(frameW) / w, static_cast<double>(frameH) / h);
    regionW = std::clamp(static_cast<int>(std::lround(w * s)), 1, frameW);
    regionH = std::clamp(static_cast<int>(std::lround(h * s)), 1, frameH);
  }
  Rgba fitted;
  if (!Resize(input, regionW, regionH, &fitted)) {
    *error = path + ": out of memory resizing the picture";
    return false;
  }
  // Blending comes after resizing because the resizer needs the original alpha for its weights.
  OntoBlack(&fitted);

  std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
  if (!attr) {
    *error = path + ": out of memory starting the quantiser";
    return false;
  }
  // 256 entries less the three reserved ones. The loop that fills slot writes exactly this many,
  // so the two must change together.
  constexpr int FREE_ENTRIES = 253;
  liq_set_max_colors(attr.get(), FREE_ENTRIES);
  // Two bits of posterisation: the palette needs only the 6 bits a DAC level holds.
  liq_set_min_posterization(attr.get(), 2);
  // The image refers to the pixels of fitted rather than owning them, so fitted must stay alive
  // and unchanged until the image is destroyed.
  std::unique_ptr<liq_image, LiqImage> image(
      liq_image_create_rgba(attr.get(), fitted.data.data(), fitted.width, fitted.height, 0));
  liq_result* rawResult = nullptr;
  if (!image) {
    *error = path + ": " + QuantiserFailure(LIQ_OUT_OF_MEMORY);
    return false;
  }
  if (liq_error code = liq_image_quantize(image.get(), attr.get(), &rawResult); code != LIQ_OK) {
    *error = path + ": " + QuantiserFailure(code);
    return false;
  }
  std::unique_ptr<liq_result, LiqResult> result(rawResult);
  liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
  std::vector<uint8_t> remapped(static_cast<size_t>(fitted.width) * fitted.height);
  if (liq_error code = liq_write_remapped_image(result.get(), image.get(), remapped.data(), remapped.size());
      code != LIQ_OK) {
    *error = path + ": " + QuantiserFailure(code);
    return false;
  }
  // Read after remapping, because remapping may still adjust the palette to the pixels it wrote.
  const liq_palette* quantised = liq_get_palette(result.get());

  // Quantised entry q goes to the q-th entry that is not reserved.
  uint8_t slot[FREE_ENTRIES];
  // With 0, 3 and 15 reserved, quantised entries 0, 1, 2 go to 1, 2, 4, entry 13 goes to 16 and
  // entry 252 to 255.
  for (int i = 0, n = 0; i < 256; ++i)
    if (i != CLEAR_INDEX && i != TEXT_CYAN_INDEX && i != TEXT_WHITE_INDEX)
      slot[n++] = static_cast<uint8_t>(i);
  bitmap->palette.fill(0);
  for (unsigned q = 0; q < quantised->count && q < FREE_ENTRIES; ++q) {
    const liq_color& c = quantised->entries[q];
    uint8_t* entry = &bitmap->palette[3 * slot[q]];
    entry[0] = NarrowLevel(c.r);
    entry[1] = NarrowLevel(c.g);
    entry[2] = NarrowLevel(c.b);
  }
  std::memcpy(&bitmap->palette[3 * CLEAR_INDEX], CLEAR_LEVELS, 3);
  std::memcpy(&bitmap->palette[3 * TEXT_CYAN_INDEX], TEXT_CYAN_LEVELS, 3);
  std::memcpy(&bitmap->palette[3 * TEXT_WHITE_INDEX], TEXT_WHITE_LEVELS, 3);
  bitmap->colours = static_cast<int>(std::min<unsigned>(quantised->count, FREE_ENTRIES));

  // Place the region in its frame (bars stay at the clear colour), then
  // repeat the frame over the image when tiling.
  bitmap->pixels.assign(IMAGE_BYTES, CLEAR_INDEX);
  int x0 = (frameW - regionW) / 2, y0 = (frameH - regionH) / 2;
  for (int y = 0; y < IMAGE_HEIGHT; ++y) {
    for (int x = 0; x < IMAGE_WIDTH; ++x) {
      // The remainder repeats the frame; without tiling it changes nothing. For a tiled 100 x 100
      // region, x0 is 30, so screen column 200 gives 200 % 160 - 30 = 10, the region's column 10.
      int fx = x % frameW - x0, fy = y % frameH - y0;
      if (fx < 0 || fy < 0 || fx >= regionW || fy >= regionH) continue;
      bitmap->pixels[static_cast<size_t>(y) * IMAGE_WIDTH + x] =
          slot[remapped[static_cast<size_t>(fy) * regionW + fx]];
    }
  }
  return true;
}

bool QuantiseIntoFreeEntries(const std::string& path, const FixedPaletteOptions& options, Bitmap* bitmap,
                             std::string* error) {
  Rgba picture;
  if (!LoadPictureFile(path, &picture.data, &picture.width, &picture.height, error)) return false;
  const int w = picture.width, h = picture.height;
  bitmap->sourceWidth = w;
  bitmap->sourceHeight = h;
  // The loops below index the picture by IMAGE_BYTES, so any other size must be turned away first.
  if (w != IMAGE_WIDTH || h != IMAGE_HEIGHT) {
    *error = path + ": is " + std::to_string(w) + "x" + std::to_string(h) +
             "; a picture for --fixed-palette must be 320x200";
    return false;
  }
  std::vector<unsigned char> importance(static_cast<size_t>(IMAGE_BYTES));
  bool any = false;
  for (size_t i = 0; i < importance.size(); ++i) {
    // Only alpha 0 takes a pixel out; a pixel of alpha 1 counts in full. This must run before
    // OntoBlack, which sets every alpha to 255.
    importance[i] = picture.data[4 * i + 3] == 0 ? 0 : 255;
    any = any || importance[i] != 0;
    if (importance[i] == 0) std::memset(&picture.data[4 * i], 0, 3);
  }
  OntoBlack(&picture);
  for (size_t i = 0; i < importance.size(); ++i) picture.data[4 * i + 3] = 255;

  bitmap->palette = options.palette;
  for (int i = options.firstFree; i <= options.lastFree; ++i) std::memset(&bitmap->palette[3 * i], 0, 3);
  bitmap->pixels.assign(IMAGE_BYTES, CLEAR_INDEX);
  bitmap->colours = 0;
  const int freeCount = options.lastFree - options.firstFree + 1;
  // With nothing visible or no entry to choose, the result is a success with every pixel at the
  // clear index and the free entries black.
  if (!any || freeCount <= 0) return true;

  // The kept entries, each colour once, in 8 bits as the quantiser takes them.
  std::vector<int> kept;
  // The scan runs upwards, so the lowest index stands for a repeated colour. The free range must
  // leave at least one entry outside it, since kept[0] is read further down.
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (i >= options.firstFree && i <= options.lastFree) continue;
    bool seen = false;
    for (int k : kept) seen = seen || std::memcmp(&options.palette[3 * k], &options.palette[3 * i], 3) == 0;
    if (!seen) kept.push_back(i);
  }
  std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
  if (!attr) {
    *error = path + ": out of memory starting the quantiser";
    return false;
  }
  // The kept colours count towards the limit, which leaves freeCount for new ones. With 192 free
  // entries and 60 distinct kept colours the limit is 252.
  liq_set_max_colors(attr.get(), static_cast<int>(std::min<size_t>(256, kept.size() + freeCount)));
  liq_set_min_posterization(attr.get(), 2);
  std::unique_ptr<liq_image, LiqImage> image(
      liq_image_create_rgba(attr.get(), picture.data.data(), picture.width, picture.height, 0));
  if (!image) {
    *error = path + ": " + QuantiserFailure(LIQ_OUT_OF_MEMORY);
    return false;
  }
  // Weight 0 keeps transparent pixels from influencing the choice of colours. The library takes
  // its own copy; the vector is used again when the pixels are written.
  liq_image_set_importance_map(image.get(), importance.data(), importance.size(), LIQ_COPY_PIXELS);
  // Fixed colours have to be registered before quantising, so that the new colours are chosen to
  // complement them.
  for (int k : kept) {
    const DacRgb c = DacColour(options.palette.data(), k);
    liq_image_add_fixed_color(image.get(), {c.red, c.green, c.blue, 255});
  }
  liq_result* rawResult = nullptr;
  if (liq_error code = liq_image_quantize(image.get(), attr.get(), &rawResult); code != LIQ_OK) {
    *error = path + ": " + QuantiserFailure(code);
    return false;
  }
  std::unique_ptr<liq_result, LiqResult> result(rawResult);
  liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
  std::vector<uint8_t> remapped(static_cast<size_t>(IMAGE_BYTES));
  if (liq_error code = liq_write_remapped_image(result.get(), image.get(), remapped.data(), remapped.size());
      code != LIQ_OK) {
    *error = path + ": " + QuantiserFailure(code);
    return false;
  }
  const liq_palette* quantised = liq_get_palette(result.get());

  // Quantised entries that are the kept colours go to their kept entries
  // (each kept colour claims the nearest one), the others to the free
  // entries in order.
  auto distance = [&](unsigned q, int entry) {
    const liq_color& c = quantised->entries[q];
    const int rgb[3] = {c.r, c.g, c.b};
    int d = 0;
    for (int k = 0; k < 3; ++k) {
      int e = rgb[k] - WidenLevel(options.palette[3 * entry + k]);
      d += e * e;
    }
    return d;
  };
  // -1 marks a quantised entry that has no palette position yet.
  std::vector<int> slot(quantised->count, -1);
  for (int k : kept) {
    unsigned best = 0;
    int bestDistance = INT32_MAX;
    // Entries already claimed are skipped, so two kept colours never share one. If none is left,
    // bestDistance stays at its maximum and the test below leaves slot alone.
    for (unsigned q = 0; q < quantised->count; ++q)
      if (slot[q] < 0 && distance(q, k) < bestDistance) {
        bestDistance = distance(q, k);
        best = q;
      }
    // The limit admits a difference of 2 in all three channels (4 + 4 + 4 = 12) but not 4 in a
    // single one (16). A kept colour without so close a match claims nothing and its palette entry
    // stays as it was.
    if (bestDistance <= 12) slot[best] = k;
  }
  int next = options.firstFree;
  for (unsigned q = 0; q < quantised->count; ++q) {
    if (slot[q] >= 0) continue;
    if (next > options.lastFree) {
      // More new colours than free entries: the nearest kept one stands in.
      int best = kept[0];
      for (int k : kept)
        if (distance(q, k) < distance(q, best)) best = k;
      slot[q] = best;
      continue;
    }
    const liq_color& c = quantised->entries[q];
    bitmap->palette[3 * next] = NarrowLevel(c.r);
    bitmap->palette[3 * next + 1] = NarrowLevel(c.g);
    bitmap->palette[3 * next + 2] = NarrowLevel(c.b);
    slot[q] = next++;
    ++bitmap->colours;
  }
  // Transparent pixels were remapped too, but that result is dropped and they keep the clear index
  // set earlier.
  for (size_t i = 0; i < remapped.size(); ++i)
    if (importance[i] != 0) bitmap->pixels[i] = static_cast<uint8_t>(slot[remapped[i]]);
  return true;
}
