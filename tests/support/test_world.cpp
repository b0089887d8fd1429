/*
 * Builds a figure of boxes, its world description, a texture and a palette entirely from constants
 * and integer arithmetic, and writes them to a folder. Each part in a list becomes a box mesh, is
 * encoded and saved, and adds one line to the world text, which is written once all the meshes are
 * on disk. The texture and palette follow. The first failed write ends the run with its message in
 * *error, leaving the files already written in place.
 */
#include "tests/support/test_world.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "formats/bitmap_format.h"
#include "formats/object_file.h"

namespace {

using Point = std::array<int64_t, 3>;

// A closed box of half sizes sx, sy, sz centred on the origin, every
// triangle counter-clockwise seen from outside in file words.
ObjectFile Box(int32_t sx, int32_t sy, int32_t sz, uint8_t color) {
  ObjectFile box;
  std::array<Point, 8> corners;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the sign of x, y and z, so corner 5 (binary 101) is (sx, -sy, sz).
    // FACES relies on this numbering.
    const int32_t x = i & 1 ? sx : -sx, y = i & 2 ? sy : -sy, z = i & 4 ? sz : -sz;
    const FileVertex w = FileWordsFromWorld(x, y, z);
    corners[i] = {w[0], w[1], w[2]};
    box.vertices.push_back({w[0] * 65536, w[1] * 65536, w[2] * 65536});
  }
  // Faces by corner indices; each triangle's order is fixed below from its
  // normal, so it never depends on hand-work.
  constexpr int FACES[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                               {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : FACES) {
    // Splits the face along its f[0]-f[2] diagonal. t is a copy, so reordering it leaves FACES
    // alone.
    for (std::array<int32_t, 3> t : {std::array<int32_t, 3>{f[0], f[1], f[2]}, {f[0], f[2], f[3]}}) {
      const Point& a = corners[t[0]];
      const Point& b = corners[t[1]];
      const Point& c = corners[t[2]];
      const Point u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const Point n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      // Only the sign matters, so the sum of the corners serves without dividing by three. The
      // test works because the box surrounds the origin.
      int64_t outward = 0;  // normal against three times the centroid
      for (int k = 0; k < 3; ++k) outward += n[k] * (a[k] + b[k] + c[k]);
      if (outward < 0) std::swap(t[1], t[2]);
      box.triangles.push_back({t, color});
    }
  }
  return box;
}

bool Write(const std::filesystem::path& path, const void* data, size_t size, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so a write that fails only at that point still shows in the check
  // below.
  out.close();
  if (!out) {
    *error = path.string() + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

struct Part {
  std::string name;
  std::array<int32_t, 3> halfSize, position, angles;  // position relative to the parent
};

}  // namespace

bool WriteTestWorld(const std::string& dir, std::string* error) {
  const std::filesystem::path out = dir;
  std::error_code code;
  std::filesystem::create_directories(out, code);
  if (code) {
    *error = dir + ": cannot create: " + code.message();
    return false;
  }
  std::vector<Part> parts = {
      {"body.zaf", {30, 45, 18}, {0, 0, 0}, {0, 20, 0}},
      {"head.zaf", {16, 16, 16}, {0, 70, 0}, {0, 0, 0}},
  };
  struct Limb {
    std::array<int32_t, 3> position;
    int32_t angle;
  };
  const Limb limbs[] = {{{-42, 35, 0}, 64}, {{42, 35, 0}, 64}, {{-18, -50, 0}, 0}, {{18, -50, 0}, 0}};
  for (int k = 0; k < 4; ++k) {
    for (int s = 0; s < 3; ++s) {
      // The first segment takes the limb's own offset and angle, the other two hang 32 lower with
      // angle 16. With half height 14, unrotated neighbours have a gap of 32 - 28 = 4.
      parts.push_back({"limb" + std::to_string(k) + std::to_string(s) + ".zaf",
                       {9, 14, 9},
                       s == 0 ? limbs[k].position : std::array<int32_t, 3>{0, -32, 0},
                       {s == 0 ? limbs[k].angle : 16, 0, 0}});
    }
  }
  std::string world = "camera = 120.0 40 -420 0 0 0 7\nobjects = " + std::to_string(parts.size()) + "\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    // Colours run from 16 to 29, one for each part.
    const std::vector<uint8_t> bytes =
        EncodeObjectFile(Box(p.halfSize[0], p.halfSize[1], p.halfSize[2], static_cast<uint8_t>(16 + i)));
    if (!Write(out / p.name, bytes.data(), bytes.size(), error)) return false;
    world += p.name + " =";
    for (int32_t v : p.position) world += " " + std::to_string(v);
    for (int32_t v : p.angles) world += " " + std::to_string(v);
    world += "\n";
  }
  if (!Write(out / "world.wdb", world.data(), world.size(), error)) return false;

  std::vector<uint8_t> texture(IMAGE_BYTES);
  // Squares of 8 pixels start at 16 or 80, and the gradient adds less than 63, so the two ranges
  // never overlap.
  for (int y = 0; y < IMAGE_HEIGHT; ++y)
    for (int x = 0; x < IMAGE_WIDTH; ++x)
      texture[y * IMAGE_WIDTH + x] =
          static_cast<uint8_t>(16 + ((x / 8 + y / 8) % 2) * 64 + x * 63 / IMAGE_WIDTH);
  if (!Write(out / "bitmap.raw", texture.data(), texture.size(), error)) return false;

  std::vector<uint8_t> palette(PALETTE_BYTES);
  // Every level stays within 0 to 63; entry 13 gets 65 % 64 = 1, 39 and 60.
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i * 5 % 64);
    palette[3 * i + 1] = static_cast<uint8_t>(i * 3 % 64);
    palette[3 * i + 2] = static_cast<uint8_t>(63 - i / 4);
  }
  // These copies must follow the loop, which would otherwise overwrite the fixed colours.
  std::memcpy(&palette[3 * CLEAR_INDEX], CLEAR_LEVELS, 3);
  std::memcpy(&palette[3 * TEXT_CYAN_INDEX], TEXT_CYAN_LEVELS, 3);
  std::memcpy(&palette[3 * TEXT_WHITE_INDEX], TEXT_WHITE_LEVELS, 3);
  return Write(out / "bitmap.pal", palette.data(), palette.size(), error);
}
