// A model as an importer hands it to the conversion: plain data, the same
// whether assimp read it (tools/model_read.h) or an importer in a web page
// did. Nothing here reads files or decodes pictures.
//
// Positions are in the file's own axes and units with every node transform
// applied; the conversion turns the up axis named here to +y. Corners run
// in the order whose front is the model's outside (a mirroring node
// transform has already been undone by the importer). Texture coordinates
// are per corner, in picture units: (0, 0) the bottom-left corner of the
// picture, (1, 1) its top-right; values outside 0..1 repeat the picture
// (or mirror or clamp it, as the material says).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class UpAxis { PosX, NegX, PosY, NegY, PosZ, NegZ };
constexpr UpAxis ALL_UP_AXES[6] = {UpAxis::PosX, UpAxis::NegX, UpAxis::PosY,
                                   UpAxis::NegY, UpAxis::PosZ, UpAxis::NegZ};

// A picture a material names, decoded by the importer.
struct ModelPicture {
  std::string name;           // as the model names it (a file name, or "embedded picture 0"), for the report
  int width = 0, height = 0;  // pixels; 0 when it could not be read
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, top row first, alpha not premultiplied
  std::string problem;        // why it could not be read; empty when it was
  std::string source;         // the file read when it is not the one named, and why ("x.bmp, the skin
                              // named after the model"); empty otherwise
};

// What a texture coordinate outside 0..1 shows.
enum class TextureWrap { Repeat, Mirror, Clamp };

struct ModelMaterial {
  std::optional<std::array<float, 3>> colour;  // diffuse or base colour, red, green, blue 0..1
  int picture = -1;                            // index into Model::pictures; -1: none
  TextureWrap wrapU = TextureWrap::Repeat, wrapV = TextureWrap::Repeat;
};

// One placed instance of a mesh: its triangles, three corners each.
struct ModelMesh {
  std::string name;
  int material = -1;                                // index into Model::materials; -1: none
  std::vector<std::array<double, 3>> corners;       // 3 per triangle, file axes
  std::vector<std::array<float, 2>> uvs;            // empty, or one per corner
  std::vector<std::array<float, 3>> vertexColours;  // empty, or one per corner, 0..1
};

struct Model {
  std::vector<ModelMesh> meshes;
  std::vector<ModelMaterial> materials;
  std::vector<ModelPicture> pictures;
  std::optional<UpAxis> up;  // the up axis the file declares, if any
  std::string upReason;      // why ("glTF files are y-up"), or why y is assumed
};
