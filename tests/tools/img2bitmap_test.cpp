// img2bitmap: conversion of pictures written here, the fit modes, the
// reserved palette entries, the preview, and refusals.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <functional>

#include "tests/tools/tool_test_support.h"

using namespace tooltest;

namespace {

// Pixels lie row by row from the top with interleaved channels and no padding. At does no range
// check; it points at the first of the pixel's channels bytes.
struct Picture {
  int width, height, channels;
  std::vector<uint8_t> data;
  const uint8_t* At(int x, int y) const { return &data[(static_cast<size_t>(y) * width + x) * channels]; }
};

// Top half: a horizontal run through the hues; bottom half: eight flat
// colour blocks. Few enough distinct colours for 253 entries to match well.
Picture TestPicture() {
  Picture p{320, 200, 3, std::vector<uint8_t>(320 * 200 * 3)};
  const uint8_t blocks[8][3] = {{200, 30, 30}, {30, 160, 40},   {40, 60, 210},  {230, 220, 40},
                                {20, 20, 20},  {250, 250, 250}, {120, 60, 150}, {90, 200, 200}};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* px = &p.data[(static_cast<size_t>(y) * 320 + x) * 3];
      if (y < 100) {
        // h runs from 0 to just under 6, so i stays within the six hue sectors: x = 319 gives 5.98
        // and sector 5. For x = 80, h is 1.5, i is 1 and f is 0.5, which makes the pixel 130, 220,
        // 40.
        double h = x / 320.0 * 6.0;
        int i = static_cast<int>(h);
        double f = h - i;
        double rgb[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
        for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(40 + 180 * rgb[i][c] + 0.5);
      } else {
        // Blocks are 40 pixels wide, so x / 40 runs from 0 to 7 and covers the eight colours
        // exactly.
        for (int c = 0; c < 3; ++c) px[c] = blocks[x / 40][c];
      }
    }
  }
  return p;
}

// Four 100-pixel stripes, red, green, blue and yellow, 400 x 100 (4:1).
Picture Stripes() {
  Picture p{400, 100, 3, std::vector<uint8_t>(400 * 100 * 3)};
  const uint8_t colours[4][3] = {{220, 20, 20}, {20, 200, 20}, {20, 20, 220}, {220, 220, 20}};
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x)
      for (int c = 0; c < 3; ++c) p.data[(static_cast<size_t>(y) * 400 + x) * 3 + c] = colours[x / 100][c];
  return p;
}

// Chooses the writer from the last four characters of the path, so the path needs at least that
// many. An extension not handled here leaves ok at 0 and fails the assertion, which returns from
// Save but does not stop the calling test.
void Save(const std::string& path, const Picture& p) {
  std::string ext = path.substr(path.size() - 4);
  int ok = 0;
  if (ext == ".png") ok = stbi_write_png(path.c_str(), p.width, p.height, p.channels, p.data.data(), 0);
  if (ext == ".bmp") ok = stbi_write_bmp(path.c_str(), p.width, p.height, p.channels, p.data.data());
  if (ext == ".tga") ok = stbi_write_tga(path.c_str(), p.width, p.height, p.channels, p.data.data());
  if (ext == ".jpg") ok = stbi_write_jpg(path.c_str(), p.width, p.height, p.channels, p.data.data(), 95);
  ASSERT_NE(ok, 0) << path;
}

// The converter's two output files: raw holds one palette index a pixel in rows of 320, pal three
// 6-bit levels an entry.
struct Result {
  std::vector<uint8_t> raw, pal;
  std::array<int, 3> Colour(int x, int y) const {
    const uint8_t* e = &pal[3 * raw[static_cast<size_t>(y) * 320 + x]];
    // Repeating the top two bits at the bottom stretches 0..63 over the whole of 0..255: 63
    // becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130. A plain shift would stop at 252 and add
    // error to the comparisons with 8-bit sources.
    return {(e[0] << 2) | (e[0] >> 4), (e[1] << 2) | (e[1] >> 4), (e[2] << 2) | (e[2] >> 4)};
  }
  int Index(int x, int y) const { return raw[static_cast<size_t>(y) * 320 + x]; }
};

// Runs the tool with the options after the output folder, then reads both files back. A failed run
// is recorded without ending the test, and the reads still happen.
Result Convert(const std::string& input, const std::string& dir,
               const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {IMG2BITMAP, input, "-o", dir};
  argv.insert(argv.end(), options.begin(), options.end());
  RunResult r = RunProcess(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return {ReadBytes(dir + "/bitmap.raw"), ReadBytes(dir + "/bitmap.pal")};
}

void ExpectWellFormed(const Result& r) {
  // 320 x 200 indices and 256 x 3 levels. The size checks come first because the checks below
  // index pal directly.
  ASSERT_EQ(r.raw.size(), 64000u);
  ASSERT_EQ(r.pal.size(), 768u);
  for (uint8_t level : r.pal) ASSERT_LE(level, 63);
  EXPECT_EQ(std::vector<uint8_t>(r.pal.begin(), r.pal.begin() + 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_LE(r.pal[9], 8);  // entry 3: a bright cyan
  EXPECT_GE(r.pal[10], 56);
  EXPECT_GE(r.pal[11], 56);
  // Bytes 45 to 47 are entry 15, which must be full white in 6-bit levels.
  EXPECT_EQ(std::vector<uint8_t>(r.pal.begin() + 45, r.pal.begin() + 48), (std::vector<uint8_t>{63, 63, 63}));
}

// The tolerance is inclusive and applies to the channels separately, not to their sum.
bool Near(const std::array<int, 3>& got, const uint8_t* want, int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(got[c] - want[c]) > tolerance) return false;
  return true;
}

}  // namespace

TEST(Img2Bitmap, ReducesPicturesToTheFreeEntriesWithCloseColours) {
  struct Case {
    std::string file;
    std::vector<std::string> options;
    double meanError, maxError;  // per channel, 8-bit levels
  };
  // The limits follow the kind of loss. Dithering trades accuracy at single pixels for a better
  // local average, and JPEG has already changed the colours before the tool reads them, so both
  // get more room than the plain lossless cases.
  const std::vector<Case> cases = {
      {"picture.png", {}, 3.0, 16}, {"picture.png", {"--dither"}, 6.0, 40}, {"picture.bmp", {}, 3.0, 16},
      {"picture.tga", {}, 3.0, 16}, {"picture.jpg", {}, 5.0, 48},
  };
  Picture source = TestPicture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.options.empty() ? "" : " " + c.options[0]));
    ScratchDir dir;
    Save(dir / c.file, source);
    Result r = Convert(dir / c.file, dir.path, c.options);
    ExpectWellFormed(r);
    double sum = 0, worst = 0;
    bool reservedUsed = false;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        int i = r.Index(x, y);
        // Gathered into one flag and checked after the loops, so a bad conversion gives one
        // failure instead of thousands.
        reservedUsed |= i == 0 || i == 3 || i == 15;
        auto got = r.Colour(x, y);
        for (int k = 0; k < 3; ++k) {
          double e = std::abs(got[k] - source.At(x, y)[k]);
          sum += e;
          worst = std::max(worst, e);
        }
      }
    }
    EXPECT_FALSE(reservedUsed) << "the picture must not use entries 0, 3 or 15";
    // The mean is taken over 192000 channel values, not over pixels.
    EXPECT_LE(sum / (320 * 200 * 3), c.meanError);
    EXPECT_LE(worst, c.maxError);
  }
}

TEST(Img2Bitmap, FitModesPlaceThePicture) {
  const uint8_t red[3] = {220, 20, 20}, green[3] = {20, 200, 20}, blue[3] = {20, 20, 220},
                yellow[3] = {220, 220, 20};
  struct Probe {
    int x, y;
    const uint8_t* colour;  // null: the clear colour, index 0
  };
  struct Case {
    std::vector<std::string> options;
    std::vector<Probe> probes;
    bool tiled;
  };
  // The probes sit well inside the stripes. Crop keeps source columns 120 to 279 at twice the
  // size, so x = 40 shows column 140, green, and x = 280 shows column 260, blue. Letterbox scales
  // by 0.8 and leaves 60 rows above and below, so rows 30 and 170 fall in the bars.
  const std::vector<Case> cases = {
      // The middle 160 x 100 of the source (green and blue) fills the frame.
      {{"--fit", "crop"}, {{40, 100, green}, {280, 100, blue}, {5, 5, green}, {315, 195, blue}}, false},
      // All four stripes in a 320 x 80 band, black above and below.
      {{"--fit", "letterbox"},
       {{40, 100, red},
        {120, 100, green},
        {200, 100, blue},
        {280, 100, yellow},
        {160, 30, nullptr},
        {160, 170, nullptr}},
       false},
      {{"--fit", "stretch"}, {{40, 10, red}, {120, 190, green}, {200, 10, blue}, {280, 190, yellow}}, false},
      {{"--tile"}, {{20, 50, green}, {140, 50, blue}, {180, 150, green}, {300, 150, blue}}, true},
  };
  // The cases share one folder, so a later conversion has to replace the files of the one before.
  ScratchDir dir;
  Save(dir / "stripes.png", Stripes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    Result r = Convert(dir / "stripes.png", dir.path, c.options);
    ExpectWellFormed(r);
    for (const Probe& p : c.probes) {
      if (p.colour) {
        EXPECT_TRUE(Near(r.Colour(p.x, p.y), p.colour, 12)) << p.x << "," << p.y;
      } else {
        // A null colour tests the whole row for index 0 itself; a near-black from another entry
        // would not pass.
        for (int x = 0; x < 320; ++x) EXPECT_EQ(r.Index(x, p.y), 0) << x << "," << p.y;
      }
    }
    if (c.tiled) {
      // Walks the top left quarter and compares it with the other three, so the copies must agree
      // in index, not merely in colour.
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) {
          ASSERT_EQ(r.Index(x, y), r.Index(x + 160, y));
          ASSERT_EQ(r.Index(x, y), r.Index(x, y + 100));
          ASSERT_EQ(r.Index(x, y), r.Index(x + 160, y + 100));
        }
    }
  }
}

TEST(Img2Bitmap, TransparentPixelsBecomeBlack) {
  Picture p{64, 40, 4, std::vector<uint8_t>(64 * 40 * 4)};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* px = &p.data[(static_cast<size_t>(y) * 64 + x) * 4];
      // The transparent left half carries a bright 240, 240, 240, so a converter that ignored
      // alpha would show it nearly white and fail. The opaque right half is red.
      px[0] = 240;
      px[1] = x < 32 ? 240 : 20;
      px[2] = x < 32 ? 240 : 20;
      px[3] = x < 32 ? 0 : 255;
    }
  ScratchDir dir;
  Save(dir / "alpha.png", p);
  Result r = Convert(dir / "alpha.png", dir.path, {"--fit", "stretch"});
  ExpectWellFormed(r);
  const uint8_t black[3] = {0, 0, 0}, red[3] = {240, 20, 20};
  // Stretching 64 x 40 to 320 x 200 multiplies by 5, which puts the border at x = 160. The probes
  // at 60 and 260 come from source columns 12 and 52, far from any blending there.
  EXPECT_TRUE(Near(r.Colour(60, 100), black, 8));
  EXPECT_TRUE(Near(r.Colour(260, 100), red, 12));
}

TEST(Img2Bitmap, PreviewShowsTheResultInTheFolderItCreates) {
  ScratchDir dir;
  Save(dir / "picture.png", TestPicture());
  // The folder's missing parents are created too.
  Result r = Convert(dir / "picture.png", dir / "new/a/b", {"--preview", dir / "preview.png"});
  // The whole listing is compared, so a stray extra file in the output folder fails too.
  EXPECT_EQ(ListDir(dir / "new/a/b"), (std::vector<std::string>{"bitmap.pal", "bitmap.raw"}));
  int w = 0, h = 0, n = 0;
  // Asking for 3 channels fixes the pixel stride used below, whatever the file stores; n receives
  // the file's own count.
  stbi_uc* preview = stbi_load((dir / "preview.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  int mismatches = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      auto want = r.Colour(x, y);
      // An exact match is required, so the preview must widen 6-bit levels just as Colour does.
      for (int c = 0; c < 3; ++c) mismatches += preview[(y * 320 + x) * 3 + c] != want[c];
    }
  stbi_image_free(preview);
  EXPECT_EQ(mismatches, 0);
}

TEST(Img2Bitmap, RefusesBadInputAndWritesNothing) {
  struct Case {
    std::string name;
    // A function, because the paths depend on a scratch folder that exists only once the case
    // runs.
    std::function<std::string(const ScratchDir&)> prepare;  // returns the input path
    std::vector<std::string> extra;                         // relative to the folder when starting with '/'
    std::string output;                                     // output folder below the scratch folder
    std::string blamed;  // the file the message names, below the scratch folder
  };
  const std::vector<Case> cases = {
      {"missing file", [](const ScratchDir& d) { return d / "missing.png"; }, {}, "", "missing.png"},
      {"not a picture",
       [](const ScratchDir& d) {
         WriteFile(d / "notes.png", "just some text");
         return d / "notes.png";
       },
       {},
       "",
       "notes.png"},
      {"truncated PNG",
       [](const ScratchDir& d) {
         Save(d / "full.png", TestPicture());
         std::string bytes = ReadText(d / "full.png");
         // The first third still holds the PNG signature and header, so the failure comes from the
         // missing pixel data rather than from an unknown format.
         WriteFile(d / "cut.png", bytes.substr(0, bytes.size() / 3));
         unlink((d / "full.png").c_str());
         return d / "cut.png";
       },
       {},
       "",
       "cut.png"},
      {"output folder under a file",
       [](const ScratchDir& d) {
         // The picture itself is valid; the output folder cannot be made because its parent p.png
         // is a regular file.
         Save(d / "p.png", TestPicture());
         return d / "p.png";
       },
       {},
       "/p.png/sub",
       "p.png/sub"},
      {"preview in a missing folder",
       [](const ScratchDir& d) {
         // Input and output folder are both good here, so this case shows that a preview that
         // cannot be written leaves no bitmap files behind either.
         Save(d / "p.png", TestPicture());
         return d / "p.png";
       },
       {"--preview", "/none/preview.png"},
       "",
       "none/preview.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string input = c.prepare(dir);
    // Taken after prepare, so the input counts as already present and anything the tool adds shows
    // up in the comparison at the end. Names are compared, not contents.
    std::vector<std::string> before = ListDir(dir.path);
    std::vector<std::string> argv = {IMG2BITMAP, input, "-o", dir.path.string() + c.output};
    for (const std::string& e : c.extra) argv.push_back(e[0] == '/' ? dir.path.string() + e : e);
    RunResult r = RunProcess(argv);
    EXPECT_GT(r.status, 0);  // a refusal, not a crash
    // rfind with position 0 can match only at the start, so the result 0 means the message begins
    // with the tool's name and the blamed path.
    EXPECT_EQ(r.err.rfind("img2bitmap: " + (dir / c.blamed) + ": ", 0), 0u) << r.err;
    EXPECT_EQ(ListDir(dir.path), before);
  }
}
