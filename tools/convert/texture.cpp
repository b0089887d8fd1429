/*
 * Lays the pictures that the converted triangles show into one indexed texture, and points each
 * triangle at its place there. PlanTexture packs and scales the pictures into a true-colour atlas
 * and sets aside the palette entries that are left for them. FinishTexture takes that plan with a
 * PaletteChoice, fills those entries and the pixels, and writes every triangle's texels and colour
 * byte. The parts must be the same in both steps, since the plan holds rooms and ramps only for
 * the pictures and hues it met. DescribePictures reports the outcome in words.
 */
#include "tools/convert/texture.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Averages of light are only right in linear levels, so bytes are raised to the power 2.2 before
// summing and brought back by FromLinear.
double ToLinear(double level) { return std::pow(level, 2.2); }  // 0..1 either way

// sRGB-ish bytes to linear light, once.
const std::array<double, 256>& LinearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = ToLinear(i / 255.0);
    return t;
  }();
  return table;
}

// The inverse of ToLinear, rounded to a byte: a linear 0.5 gives 186, not 128. Clamping first
// keeps a sum slightly above 1 from wrapping round in the cast.
uint8_t FromLinear(double linear) {
  return static_cast<uint8_t>(std::lround(std::pow(std::clamp(linear, 0.0, 1.0), 1 / 2.2) * 255));
}

// A picture scaled to width x height by averaging the source pixels under
// each texel in linear light, with translucent pixels blended onto black
// (the viewer draws every texel opaque). RGB, 3 bytes a texel.
std::vector<uint8_t> ScalePicture(const ModelPicture& picture, int width, int height) {
  const auto& linear = LinearTable();
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // The source rows under texel row y, end excluded: from 100 rows to 40, row 1 covers rows 2 to
    // 4. The product is formed in 64 bits, and the max keeps at least one row when the division
    // gives an empty range.
    int y0 = static_cast<int>(static_cast<long long>(y) * picture.height / height);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * picture.height / height));
    for (int x = 0; x < width; ++x) {
      int x0 = static_cast<int>(static_cast<long long>(x) * picture.width / width);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * picture.width / width));
      double sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = &picture.rgba[(static_cast<size_t>(sy) * picture.width + sx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += linear[p[c]] * p[3] / 255.0;
        }
      // The divisor counts all the pixels rather than their summed alpha, which is what blends
      // onto black: one white pixel of alpha 128 yields about half the light.
      const double n = static_cast<double>(x1 - x0) * (y1 - y0);
      for (int c = 0; c < 3; ++c) out[(static_cast<size_t>(y) * width + x) * 3 + c] = FromLinear(sum[c] / n);
    }
  }
  return out;
}

// A picture's index and the size in texels it asks for, before the common scale is applied.
struct Cell {
  int picture, demandW, demandH;
};

// Shelf packing of the rooms at scale s, tallest first; false when they do
// not fit the pictures' rows.
bool Pack(const std::vector<Cell>& cells, double s, std::vector<PictureRoom>* rooms) {
  // The rooms come out in the order of the cells. After a false return they hold only the cells
  // placed so far and must not be used.
  rooms->clear();
  int x = 0, y = 0, shelf = 0;
  for (const Cell& c : cells) {
    // A room is at least one texel each way, so scale 0 asks whether the pictures fit at the
    // smallest size possible.
    int w = std::max(1, static_cast<int>(c.demandW * s)), h = std::max(1, static_cast<int>(c.demandH * s));
    int cw = w + 2 * PICTURE_BORDER, ch = h + 2 * PICTURE_BORDER;
    if (cw > IMAGE_WIDTH) return false;
    // The row is full, so a new shelf starts below the tallest cell of this one.
    if (x + cw > IMAGE_WIDTH) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    if (y + ch > ATLAS_ROWS) return false;
    // The room recorded is the picture's own area; its border lies outside it on all four sides.
    rooms->push_back({c.picture, x + PICTURE_BORDER, y + PICTURE_BORDER, w, h});
    x += cw;
    shelf = std::max(shelf, ch);
  }
  return true;
}

// The texel a picture coordinate falls on in its room: 1 lands on the far
// border, which repeats the last row or column.
FileTexel RoomTexel(const PictureRoom& room, const std::array<float, 2>& uv) {
  // Texture coordinates count from the bottom and texel rows from the top, hence 1 - v: in a room
  // at y = 10 with height 50, v = 1 gives row 10 and v = 0 gives row 60.
  long u = room.x + std::lround(uv[0] * room.width);
  long v = room.y + std::lround((1.0 - uv[1]) * room.height);
  return {static_cast<uint16_t>(std::clamp<long>(u, room.x, room.x + room.width)),
          static_cast<uint16_t>(std::clamp<long>(v, room.y, room.y + room.height))};
}

// Mean colour (linear light) of the atlas under a triangle's texels,
// sampled on a grid of barycentric points.
std::array<double, 3> MeanUnder(const std::vector<uint8_t>& atlas, const FileTriangleTexels& texels) {
  // Six steps along each side give 28 sample points, corners and edges included, whatever the
  // triangle's size. Even a triangle thinner than a texel therefore has a mean.
  constexpr int N = 6;
  const auto& linear = LinearTable();
  std::array<double, 3> sum{0, 0, 0};
  int count = 0;
  for (int i = 0; i <= N; ++i)
    for (int j = 0; i + j <= N; ++j) {
      double a = static_cast<double>(i) / N, b = static_cast<double>(j) / N, c = 1 - a - b;
      int u = static_cast<int>(a * texels[0].u + b * texels[1].u + c * texels[2].u);
      int v = static_cast<int>(a * texels[0].v + b * texels[1].v + c * texels[2].v);
      // The third weight comes from a subtraction and may be slightly off, so the texel is clamped
      // before it indexes the atlas.
      u = std::clamp(u, 0, IMAGE_WIDTH - 1);
      v = std::clamp(v, 0, IMAGE_HEIGHT - 1);
      const uint8_t* p = &atlas[(static_cast<size_t>(v) * IMAGE_WIDTH + u) * 4];
      for (int k = 0; k < 3; ++k) sum[k] += linear[p[k]];
      ++count;
    }
  for (double& s : sum) s /= count;
  return sum;
}

// Entries that LitColourIndex passes over, so that it does not pick them as the nearest colour.
bool Reserved(int index) {
  return index == CLEAR_INDEX || index == TEXT_CYAN_INDEX || index == TEXT_WHITE_INDEX;
}

}  // namespace

// Swatches fill a grid row by row, starting at SWATCH_ROW; the texel returned is the top left one
// of the swatch.
FileTexel SwatchTexel(int index) {
  return {static_cast<uint16_t>(index % SWATCHES_PER_ROW * SWATCH_SIZE),
          static_cast<uint16_t>(SWATCH_ROW + index / SWATCHES_PER_ROW * SWATCH_SIZE)};
}

uint8_t LitColourIndex(const std::array<double, 3>& linear, double lambert, const uint8_t* palette) {
  // The light is applied to linear levels, and only then is the result encoded and brought to
  // 0..63, the range in which the palette's components are compared.
  double want[3];
  for (int c = 0; c < 3; ++c)
    want[c] = std::pow(std::clamp(linear[c] * ShadeLight(lambert), 0.0, 1.0), 1 / 2.2) * 63;
  int best = 1;
  double bestDistance = 1e30;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (Reserved(i)) continue;
    double d = 0;
    for (int c = 0; c < 3; ++c) d += (palette[3 * i + c] - want[c]) * (palette[3 * i + c] - want[c]);
    // The strict comparison gives a tie to the lowest index.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

// Collects what the triangles show, finds the largest common scale the search can reach, draws the
// pictures into the atlas and divides up the palette. Without any picture it returns early with
// the full shade palette and no rooms.
bool PlanTexture(const Model& model, const std::vector<MeshPart>& parts, const MeshOptions& options,
                 TexturePlan* plan, std::string* error) {
  // Sets drop duplicates and keep a fixed order, so a picture used by many triangles gets one room
  // and the ramps land in the same entries on each run.
  std::set<int> pictures;
  std::set<Hue> hues;
  for (const MeshPart& part : parts)
    for (const TriangleLook& look : part.looks) {
      if (look.picture >= 0)
        pictures.insert(look.picture);
      else
        hues.insert(look.hue);
    }
  *plan = TexturePlan();
  plan->keepColours = options.color >= 0 || options.ramp.count > 0;
  // Four bytes a texel, all zero: an alpha of 0 marks a texel that no picture covers, which
  // FinishTexture tests.
  plan->atlas.assign(static_cast<size_t>(IMAGE_BYTES) * 4, 0);
  if (pictures.empty()) {
    plan->palette = MakeShadePalette();
    for (int h = 0; h < HUE_COUNT; ++h) plan->ramps[h] = HueRamp(static_cast<Hue>(h));
    return true;
  }

  // Each picture asks for its own size, at most the pictures' rows; all are
  // then scaled by the one factor that lets them fit together.
  std::vector<Cell> cells;
  for (int p : pictures) {
    const ModelPicture& picture = model.pictures[static_cast<size_t>(p)];
    // Capped at 1 so that a picture is not enlarged. The divisions rely on a picture with a
    // nonzero size; Collect lets only pictures without a problem through.
    double fit = std::min({1.0, static_cast<double>(IMAGE_WIDTH - 2 * PICTURE_BORDER) / picture.width,
                           static_cast<double>(ATLAS_ROWS - 2 * PICTURE_BORDER) / picture.height});
    cells.push_back({p, std::max(1, static_cast<int>(picture.width * fit)),
                     std::max(1, static_cast<int>(picture.height * fit))});
  }
  // Pack expects the tallest first. The sort is stable, so pictures of equal height keep the order
  // of their indices.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Cell& a, const Cell& b) { return a.demandH > b.demandH; });
  double lo = 0, hi = 1;
  if (!Pack(cells, 1, &plan->rooms)) {
    if (!Pack(cells, 0, &plan->rooms)) {
      *error = std::to_string(cells.size()) + " pictures do not fit the 320x200 texture together";
      return false;
    }
    // Bisection in which lo is a scale that fits and hi one that does not; forty halvings bring
    // them within about 1e-12 of each other.
    for (int step = 0; step < 40; ++step) {
      double mid = (lo + hi) / 2;
      (Pack(cells, mid, &plan->rooms) ? lo : hi) = mid;
    }
    // The last trial may have failed and left a partial list, so the rooms are packed once more at
    // the scale known to fit.
    Pack(cells, lo, &plan->rooms);
  }
  std::sort(plan->rooms.begin(), plan->rooms.end(),
            [](const PictureRoom& a, const PictureRoom& b) { return a.picture < b.picture; });

  for (const PictureRoom& room : plan->rooms) {
    std::vector<uint8_t> rgb =
        ScalePicture(model.pictures[static_cast<size_t>(room.picture)], room.width, room.height);
    // Runs over the border as well; the clamps repeat the nearest edge pixel there, so a texel
    // that lands just outside the room still shows the picture.
    for (int y = -PICTURE_BORDER; y < room.height + PICTURE_BORDER; ++y)
      for (int x = -PICTURE_BORDER; x < room.width + PICTURE_BORDER; ++x) {
        const uint8_t* from = &rgb[(static_cast<size_t>(std::clamp(y, 0, room.height - 1)) * room.width +
                                    std::clamp(x, 0, room.width - 1)) *
                                   3];
        uint8_t* to = &plan->atlas[(static_cast<size_t>(room.y + y) * IMAGE_WIDTH + room.x + x) * 4];
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 255;
      }
  }

  // Base colours, then a short ramp per hue that untextured triangles use
  // at the top, the rest for the pictures.
  plan->palette.fill(0);
  FillBaseColours(plan->palette.data());
  // Ramps are taken downward from the end of the palette, one for each hue in use. When colours
  // are kept none is needed, and the pictures get that space too.
  int top = PALETTE_ENTRIES;
  if (!plan->keepColours)
    for (Hue hue : hues) {
      top -= TEXTURED_RAMP_LEVELS;
      plan->ramps[static_cast<int>(hue)] = {top, TEXTURED_RAMP_LEVELS};
      FillRamp(plan->palette.data(), hue, plan->ramps[static_cast<int>(hue)]);
    }
  // Both ends are inclusive. FinishTexture copies only this range from the choice, so the base
  // colours and the ramps stay as set here.
  plan->firstFree = 16;
  plan->lastFree = top - 1;
  return true;
}

// The palette has to be complete before the triangles are handled, because LitColourIndex searches
// it for the colour byte of each one that shows a picture.
void FinishTexture(const TexturePlan& plan, const PaletteChoice& choice, std::vector<MeshPart>* parts,
                   WorldTexture* texture) {
  // An empty range means there is nothing to choose for, and choice is then not read at all.
  const bool chosen = plan.lastFree >= plan.firstFree;
  texture->palette = plan.palette;
  if (chosen)
    for (int i = plan.firstFree; i <= plan.lastFree; ++i)
      for (int c = 0; c < 3; ++c) texture->palette[3 * i + c] = choice.palette[3 * i + c];
  // Starts with every pixel clear; chosen pixels are copied only where the atlas is covered,
  // borders included.
  texture->pixels.assign(IMAGE_BYTES, CLEAR_INDEX);
  if (chosen)
    for (size_t i = 0; i < static_cast<size_t>(IMAGE_BYTES); ++i)
      if (plan.atlas[4 * i + 3] != 0) texture->pixels[i] = choice.pixels[i];

  // Maps a picture's index to the position of its room in plan.rooms, with -1 for a picture that
  // has none.
  std::vector<int> roomOf;
  for (const PictureRoom& room : plan.rooms) {
    if (static_cast<size_t>(room.picture) >= roomOf.size())
      roomOf.resize(static_cast<size_t>(room.picture) + 1, -1);
    roomOf[static_cast<size_t>(room.picture)] = static_cast<int>(&room - plan.rooms.data());
  }
  // Each swatch's colour at full light: the top of its hue's ramp (the
  // part's own colour), or the colour byte itself when colours are kept.
  std::vector<int> fullColour(PALETTE_ENTRIES, -1);
  for (MeshPart& part : *parts) {
    ObjectFile& object = part.object;
    object.texels.assign(object.triangles.size(), FileTriangleTexels{});
    for (size_t t = 0; t < object.triangles.size(); ++t) {
      const TriangleLook& look = part.looks[t];
      FileTriangle& triangle = object.triangles[t];
      const int room = look.picture >= 0 && static_cast<size_t>(look.picture) < roomOf.size()
                           ? roomOf[static_cast<size_t>(look.picture)]
                           : -1;
      if (room < 0) {
        const ShadeRamp& ramp = plan.ramps[static_cast<int>(look.hue)];
        // The byte BuildPart stored was an index into another ramp, so it is worked out again from
        // the stored Lambert term for the ramp this palette holds.
        const bool shaded = !plan.keepColours && ramp.count > 0;
        if (shaded) triangle.color = ShadeIndex(ramp, look.lambert);
        // In a ramp that starts at 240 with 8 entries, a triangle shaded 243 records 247 as its
        // full colour. Entries still at -1 afterwards get no swatch.
        fullColour[triangle.color] = shaded ? ramp.first + ramp.count - 1 : triangle.color;
        // All three corners take the same texel, so the triangle shows one flat colour.
        object.texels[t].fill(SwatchTexel(triangle.color));
        continue;
      }
      for (int c = 0; c < 3; ++c)
        object.texels[t][c] = RoomTexel(plan.rooms[static_cast<size_t>(room)], look.uv[c]);
      // The mean comes from the true-colour atlas rather than the indexed pixels, so palette
      // rounding enters only once.
      triangle.color =
          LitColourIndex(MeanUnder(plan.atlas, object.texels[t]), look.lambert, texture->palette.data());
    }
  }
  // Painted after the picture pixels, so the swatches overwrite whatever lay there. The left half
  // holds the shaded colour, where SwatchTexel points, and the right half the colour at full
  // light.
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (fullColour[i] < 0) continue;
    FileTexel at = SwatchTexel(i);
    for (int y = 0; y < SWATCH_SIZE; ++y)
      for (int x = 0; x < SWATCH_SIZE; ++x)
        texture->pixels[static_cast<size_t>(at.v + y) * IMAGE_WIDTH + at.u + x] =
            static_cast<uint8_t>(x < SWATCH_SIZE / 2 ? i : fullColour[i]);
  }
}

// Gives one line for each picture of the model, read or not, then at most two about repeated
// pictures, whose counts are for the whole model.
std::vector<std::string> DescribePictures(const Model& model, const TexturePlan& plan,
                                          const MeshReport& report) {
  std::vector<std::string> lines;
  for (size_t p = 0; p < model.pictures.size(); ++p) {
    const ModelPicture& picture = model.pictures[p];
    std::string line = "picture " + picture.name;
    if (!picture.source.empty()) line += " (read from " + picture.source + ")";
    line += ": ";
    if (!picture.problem.empty()) {
      lines.push_back(line + "could not be read (" + picture.problem +
                      "); its triangles are shaded as untextured");
      continue;
    }
    line += std::to_string(picture.width) + "x" + std::to_string(picture.height);
    // Stays null for a picture that was read but got no room, because no triangle shows it.
    const PictureRoom* room = nullptr;
    for (const PictureRoom& r : plan.rooms)
      if (r.picture == static_cast<int>(p)) room = &r;
    if (room)
      line += ", scaled to " + std::to_string(room->width) + "x" + std::to_string(room->height) + " at (" +
              std::to_string(room->x) + ", " + std::to_string(room->y) + ") in the texture";
    else
      line += ", not shown: no triangle of its material has texture coordinates";
    lines.push_back(line);
  }
  if (report.splitTriangles > 0)
    lines.push_back(std::to_string(report.splitTriangles) +
                    " triangles split along the edges of the repeated pictures (the fill does not wrap)");
  if (report.clampedTriangles > 0)
    lines.push_back(std::to_string(report.clampedTriangles) + " triangles span more than " +
                    std::to_string(MAX_TILE_SPAN) +
                    " repeats of their picture; their texture coordinates were clamped into one");
  return lines;
}
