// The lit mode's light: the light table made from the palette, and each
// frame the light of every corner normal under a light fixed to the
// camera. Integer arithmetic only, so every platform lights alike.
#include <array>

#include "render/stages.h"

namespace {

// Share of full light (linear) that a surface turned away from the light
// keeps, 16.16: it still reads against the black background.
constexpr int32_t AMBIENT = 7864;  // 0.12

// Light 0..255 for a Lambert term d / 256 (d 0..256): the linear light
// AMBIENT + (1 - AMBIENT) * d / 256, taken to the display's brightness
// scale by a square root (a gamma of 2), so that light falls off across a
// surface the way it looks under a real light.
constexpr std::array<uint8_t, 257> BuildLightCurve() {
  std::array<uint8_t, 257> curve{};
  for (int d = 0; d <= 256; ++d) {
    const uint64_t linear =
        static_cast<uint64_t>(AMBIENT) + (static_cast<uint64_t>(65536 - AMBIENT) * d >> 8);
    curve[static_cast<size_t>(d)] = static_cast<uint8_t>(IntegerSqrt(linear * 65025) >> 8);
  }
  return curve;
}
constexpr std::array<uint8_t, 257> LIGHT_CURVE = BuildLightCurve();
static_assert(LIGHT_CURVE[256] == FULL_LIGHT, "a surface facing the light gets all of it");

bool Reserved(int entry) {
  return entry == CLEAR_INDEX || entry == TEXT_CYAN_INDEX || entry == TEXT_WHITE_INDEX;
}

}  // namespace

void BuildLightTable(const uint8_t* palette) {
  constexpr int TOP = LIGHT_LEVELS - 1;
  // Distances weigh green most and blue least, as the eye does; colours
  // are compared at TOP times their 6-bit levels, so the targets stay whole.
  constexpr int64_t WEIGHT[3] = {3, 4, 2};
  for (int level = 0; level < LIGHT_LEVELS; ++level) {
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      uint8_t& out = lightTable[static_cast<size_t>(level * PALETTE_ENTRIES + i)];
      if (level == TOP) {
        out = static_cast<uint8_t>(i);  // full light shows every entry as it is
        continue;
      }
      int64_t best = INT64_MAX;
      for (int c = 0; c < PALETTE_ENTRIES; ++c) {
        if (Reserved(c)) continue;
        int64_t distance = 0;
        for (int k = 0; k < 3; ++k) {
          const int64_t d = int64_t{palette[3 * i + k]} * level - int64_t{palette[3 * c + k]} * TOP;
          distance += WEIGHT[k] * d * d;
        }
        if (distance < best) {
          best = distance;
          out = static_cast<uint8_t>(c);
        }
      }
    }
  }
}

void LightNormals(Object* obj) {
  if (!obj->normalLight) return;
  // The camera-space normal is (-(n . column 0), n . column 1, n . column 2)
  // of the view matrix (TransformVertices mirrors x), so its product with
  // the camera's light is n times the light turned into model space.
  const Matrix& m = obj->viewMatrix;
  Fixed toLight[3];
  for (int r = 0; r < 3; ++r) {
    toLight[r] =
        WrapAdd(WrapAdd(FixedMul(WrapNeg(LIGHT_CAMERA[0]), m.m[r][0]), FixedMul(LIGHT_CAMERA[1], m.m[r][1])),
                FixedMul(LIGHT_CAMERA[2], m.m[r][2]));
  }
  for (int i = 0; i < obj->normalCount; ++i) {
    const Normal& n = obj->normals[i];
    const int64_t lambert =
        (int64_t{n.x} * toLight[0] + int64_t{n.y} * toLight[1] + int64_t{n.z} * toLight[2]) >> 16;
    const int64_t d = lambert <= 0 ? 0 : lambert >= 65536 ? 256 : (lambert + 128) >> 8;
    obj->normalLight[i] = LIGHT_CURVE[static_cast<size_t>(d)];
  }
}

void LightScene() {
  for (int i = 0; i < objectCount; ++i) {
    Object& obj = objects[i];
    LightNormals(&obj);
    for (int k = 0; k < obj.polygonCount; ++k) {
      for (int c = 0; c < 3; ++c) obj.polygons[k].light[c] = CornerLight(obj, k, c);
    }
  }
}
