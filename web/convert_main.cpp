// The page's model conversion: a neutral model that the page's importer
// (web/model_import.js) packed into one buffer, turned into a world's files
// by the conversion the tools use (tools/convert/), in memory, the way
// makeworld writes them. The palette step of a textured model is the
// page's own quantiser, asked through Module.choosePalette.
//
// Model buffer, little-endian; a string is a u32 byte count and UTF-8:
//   "VMDL", u32 version 1
//   options: i8 up (-1: the model's own, else an index into ALL_UP_AXES),
//            u8 split, u8 flip, u8 dither
//   i8 the model's up axis (-1: none), string why
//   u32 pictures, each: string name, u32 width, u32 height, string problem,
//            string source (the file read when not the one named, and why),
//            width x height x 4 bytes RGBA, top row first
//   u32 materials, each: u8 has colour, f32 red, green, blue, i32 picture,
//            u8 wrap u, u8 wrap v (0 repeat, 1 mirror, 2 clamp)
//   u32 meshes, each: string name, i32 material, u32 corners, u8 has uvs,
//            u8 has colours, corners x 3 f32, [corners x 2 f32], [corners x 3 f32]
// World files out: u32 count, each: string name, u32 size, its bytes.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/world_file.h"
#include "tools/convert/convert.h"
#include "tools/convert/texture.h"
#include "tools/framing.h"

namespace {

// Framing and size as makeworld's defaults.
constexpr double MODEL_RADIUS = 200;
constexpr double CAMERA_AZIMUTH = 30, CAMERA_ELEVATION = 15;

struct Reader {
  const uint8_t* p;
  size_t left;
  bool ok = true;

  bool Take(void* out, size_t n) {
    if (!ok || n > left) {
      ok = false;
      return false;
    }
    std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  template <typename T>
  T Get() {
    T v{};
    Take(&v, sizeof v);  // wasm is little-endian, as the buffer
    return v;
  }
  std::string String() {
    uint32_t n = Get<uint32_t>();
    if (!ok || n > left) {
      ok = false;
      return "";
    }
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
  // A count of items of at least minBytes each that the rest can hold.
  uint32_t Count(size_t minBytes) {
    uint32_t n = Get<uint32_t>();
    if (ok && static_cast<uint64_t>(n) * minBytes > left) ok = false;
    return ok ? n : 0;
  }
};

bool ReadModelBuffer(Reader* r, MeshOptions* options, bool* dither, Model* model) {
  char magic[4];
  if (!r->Take(magic, 4) || std::memcmp(magic, "VMDL", 4) != 0 || r->Get<uint32_t>() != 1) return false;
  int8_t up = r->Get<int8_t>();
  if (up >= 0 && up < 6) options->up = ALL_UP_AXES[up];
  options->split = r->Get<uint8_t>() != 0;
  options->flip = r->Get<uint8_t>() != 0;
  *dither = r->Get<uint8_t>() != 0;
  int8_t declared = r->Get<int8_t>();
  if (declared >= 0 && declared < 6) model->up = ALL_UP_AXES[declared];
  model->upReason = r->String();
  model->pictures.resize(r->Count(12));
  for (ModelPicture& picture : model->pictures) {
    picture.name = r->String();
    picture.width = static_cast<int>(r->Get<uint32_t>());
    picture.height = static_cast<int>(r->Get<uint32_t>());
    picture.problem = r->String();
    picture.source = r->String();
    uint64_t bytes = static_cast<uint64_t>(picture.width) * picture.height * 4;
    if (!r->ok || picture.width < 0 || picture.height < 0 || bytes > r->left) return false;
    picture.rgba.assign(r->p, r->p + bytes);
    r->p += bytes;
    r->left -= bytes;
  }
  model->materials.resize(r->Count(19));
  for (ModelMaterial& material : model->materials) {
    bool hasColour = r->Get<uint8_t>() != 0;
    std::array<float, 3> colour;
    for (float& c : colour) c = r->Get<float>();
    if (hasColour) material.colour = colour;
    material.picture = r->Get<int32_t>();
    if (material.picture < -1 || material.picture >= static_cast<int>(model->pictures.size())) return false;
    const TextureWrap wraps[3] = {TextureWrap::Repeat, TextureWrap::Mirror, TextureWrap::Clamp};
    uint8_t u = r->Get<uint8_t>(), v = r->Get<uint8_t>();
    if (u > 2 || v > 2) return false;
    material.wrapU = wraps[u];
    material.wrapV = wraps[v];
  }
  model->meshes.resize(r->Count(14));
  for (ModelMesh& mesh : model->meshes) {
    mesh.name = r->String();
    mesh.material = r->Get<int32_t>();
    if (mesh.material < -1 || mesh.material >= static_cast<int>(model->materials.size())) return false;
    uint32_t corners = r->Count(12);
    bool uvs = r->Get<uint8_t>() != 0, colours = r->Get<uint8_t>() != 0;
    if (!r->ok || corners % 3 != 0) return false;
    mesh.corners.resize(corners);
    for (auto& c : mesh.corners)
      for (double& v : c) v = r->Get<float>();
    if (uvs) {
      mesh.uvs.resize(corners);
      for (auto& uv : mesh.uvs)
        for (float& v : uv) v = r->Get<float>();
    }
    if (colours) {
      mesh.vertexColours.resize(corners);
      for (auto& colour : mesh.vertexColours)
        for (float& v : colour) v = r->Get<float>();
    }
  }
  return r->ok && r->left == 0;
}

// The page's quantiser (Module.choosePalette): the free entries and the
// index of every opaque atlas pixel. 0 when the page has none.
EM_JS(int, viewer_web_choose_palette,
      (const uint8_t* atlas, const uint8_t* fixed, int firstFree, int lastFree, int dither, uint8_t* palette,
       uint8_t* pixels),
      {
        if (!Module.choosePalette) return 0;
        const choice = Module.choosePalette(HEAPU8.slice(atlas, atlas + 320 * 200 * 4),
                                            HEAPU8.slice(fixed, fixed + 768), firstFree, lastFree, !!dither);
        if (!choice || choice.palette.length != 768 || choice.pixels.length != 320 * 200) return 0;
        HEAPU8.set(choice.palette, palette);
        HEAPU8.set(choice.pixels, pixels);
        return 1;
      });

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutFile(std::vector<uint8_t>* out, const std::string& name, const std::vector<uint8_t>& bytes) {
  PutU32(out, static_cast<uint32_t>(name.size()));
  out->insert(out->end(), name.begin(), name.end());
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> output;  // the world's files of the last conversion
std::string message;          // its report lines, or why it failed

bool Convert(const uint8_t* data, size_t size) {
  Reader reader{data, size};
  MeshOptions options;
  options.center = true;
  options.radius = MODEL_RADIUS;
  options.textures = true;
  bool dither = false;
  Model model;
  if (!ReadModelBuffer(&reader, &options, &dither, &model)) {
    message = "the importer's model is malformed";
    return false;
  }
  std::vector<MeshPart> parts;
  MeshReport report;
  if (!BuildParts(model, options, &parts, &report, &message)) return false;
  TexturePlan plan;
  if (!PlanTexture(model, parts, options, &plan, &message)) return false;
  PaletteChoice choice;
  if (plan.lastFree >= plan.firstFree) {
    choice.pixels.resize(IMAGE_BYTES);
    if (!viewer_web_choose_palette(plan.atlas.data(), plan.palette.data(), plan.firstFree, plan.lastFree,
                                   dither, choice.palette.data(), choice.pixels.data())) {
      message = "the model's pictures: the page's palette step failed";
      return false;
    }
  }
  WorldTexture texture;
  FinishTexture(plan, choice, &parts, &texture);

  World world;
  world.focus = {0, 0, 0};
  world.camera = FrameSphere(world.focus, report.radius, CAMERA_AZIMUTH, CAMERA_ELEVATION);
  output.clear();
  PutU32(&output, static_cast<uint32_t>(parts.size() + 3));
  size_t vertices = 0, triangles = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = parts.size() == 1 ? "model.zaf" : "model_" + std::to_string(i) + ".zaf";
    world.objects.push_back({name, {0, 0, 0}, {0, 0, 0}});
    PutFile(&output, name, EncodeObjectFile(parts[i].object));
    vertices += parts[i].object.vertices.size();
    triangles += parts[i].object.triangles.size();
  }
  if (!CheckWorld(world, &message)) return false;
  std::string text = FormatWorld(world);
  PutFile(&output, "world.wdb", {text.begin(), text.end()});
  PutFile(&output, "bitmap.raw", texture.pixels);
  PutFile(&output, "bitmap.pal", {texture.palette.begin(), texture.palette.end()});

  message = std::string("up axis ") + UpAxisName(report.up) + ": " + report.upReason + "\n";
  if (report.closedParts > 0)
    message += "closed parts: " + std::to_string(report.closedParts) +
               ", turned outward: " + std::to_string(report.flippedParts) + "\n";
  for (const std::string& line : DescribePictures(model, plan, report)) message += line + "\n";
  message += std::to_string(parts.size()) + (parts.size() == 1 ? " object" : " objects") + " with " +
             std::to_string(vertices) + " vertices and " + std::to_string(triangles) + " triangles, " +
             (plan.rooms.empty()       ? "shaded alike in the textured and flat modes"
              : plan.rooms.size() == 1 ? "the model's picture in the texture"
                                       : "the model's pictures in the texture") +
             "\n";
  return true;
}

}  // namespace

extern "C" {

// Converts the model buffer of size bytes at data. 1 on success (the files
// in ConvertOutput, the report in ConvertMessage), 0 on failure (the
// reason in ConvertMessage). Running out of the heap is a failure too; the
// heap keeps its size, so the page drops the instance after one.
EMSCRIPTEN_KEEPALIVE int ConvertModel(const uint8_t* data, int size) {
  output.clear();
  try {
    return Convert(data, static_cast<size_t>(size)) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(output);
    message = "too large or malformed: the page's importer ran out of memory";
    return 0;
  }
}

EMSCRIPTEN_KEEPALIVE const uint8_t* ConvertOutput() { return output.data(); }
EMSCRIPTEN_KEEPALIVE int ConvertOutputSize() { return static_cast<int>(output.size()); }
EMSCRIPTEN_KEEPALIVE const char* ConvertMessage() { return message.c_str(); }
}
