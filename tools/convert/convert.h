// Model conversion: a neutral model (tools/convert/model.h) to object-file
// parts, centred and scaled, welded on the 16.16 grid, wound outward, each
// triangle with its Lambert term and what it shows (a place in a picture, or
// its shade). Depends on nothing outside the project and does no file I/O,
// so that a web page can build it too.
//
// Axes: the model is taken as right-handed, with the up axis its file
// declares, y when it declares none, or the one --up names. Its x stays
// world x, its y world y, and its z becomes world -z, so that the model keeps
// its handedness on screen and its front (+z) faces a camera on the world's
// -z side. In file words that is (w0, w1, w2) = (-x, z, y), a proper
// rotation, so the counter-clockwise front faces of the model stay front
// faces.
//
// Texture coordinates outside 0..1 repeat (or mirror) the picture; the fill
// does not wrap, so a triangle that crosses the edge of a tile is split
// along it into pieces that each lie in one tile. A triangle spanning more
// than MAX_TILE_SPAN tiles along an axis is not split but has its
// coordinates clamped into the tile of its centre.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formats/object_file.h"
#include "tools/convert/model.h"
#include "tools/shade.h"

constexpr int MAX_TILE_SPAN = 4;  // tiles along u or v that one model triangle may be split over

// Why a model without a triangle to draw is refused.
constexpr const char* MODEL_WITHOUT_TRIANGLES = "has no triangles (a point cloud or an empty scene)";

struct MeshOptions {
  bool split = false;        // one part per mesh instance instead of one merged part
  bool center = false;       // move the bounding-box centre to the origin
  double size = 0;           // > 0: scale so that the longest bounding-box side is this long
  double radius = 0;         // > 0: scale so that the farthest vertex is this far from the origin
  bool flip = false;         // reverse every triangle's winding, after the closed parts are wound outward
  int color = -1;            // 0..255: the colour byte of every triangle; -1: shaded
  ShadeRamp ramp;            // count > 0: shade into this ramp; 0: the shade palette's ramp of each hue
  std::optional<UpAxis> up;  // none: the file's own up axis, y when it declares none
  bool textures = false;     // show the model's pictures through its texture coordinates
};

// What a triangle shows, beside its object-file record.
struct TriangleLook {
  int picture = -1;                          // index into Model::pictures; -1: its shade
  std::array<std::array<float, 2>, 3> uv{};  // corners in the picture, 0..1 (one tile), (0, 0) bottom-left
  Hue hue = Hue::Grey;                       // from the vertex or material colours
  double lambert = 0;                        // its face against the light, 0..1
};

struct MeshPart {
  std::string name;
  ObjectFile object;                // colour bytes shaded in the ramps of MeshOptions; no texels yet
  std::vector<TriangleLook> looks;  // one per triangle
};

struct MeshReport {
  std::array<double, 3> min{}, max{};  // bounds in world axes (x right, y up, z away), world units
  double radius = 0;                   // farthest vertex from the origin
  double scale = 1;                    // applied to the model's units
  int droppedTriangles = 0;            // two corners on the same 16.16 point
  int emptyParts = 0;                  // meshes without triangles, left out when splitting
  int closedParts = 0;                 // edge-connected parts in which every edge joins two triangles
  int flippedParts = 0;                // closed parts that were inside out and were turned outward
  int splitTriangles = 0;              // model triangles split along the edges of picture tiles
  int clampedTriangles = 0;            // model triangles over more than MAX_TILE_SPAN tiles, clamped
  UpAxis up = UpAxis::PosY;            // the up axis used
  std::string upReason;                // why: "given with --up", "glTF files are y-up", ...
};

// Parses an --up value: x, y, z with an optional sign. Returns false if bad.
bool ParseUpAxis(const std::string& text, UpAxis* axis);

// Empty when text is an --up value, else what is wrong with it.
std::string UpAxisProblem(const std::string& text);

// "+x", "-x", "+y", ...
const char* UpAxisName(UpAxis axis);

// Winds every closed part of object outward: a part whose triangles enclose
// a negative volume (normals taken in file words, as the viewer draws them)
// is reversed. A part is closed when every edge joins exactly two of its
// triangles in opposite directions. Adds to *closed and *flipped; sets
// (*reversed)[t] for each triangle turned over when reversed is not null.
void WindClosedPartsOutward(ObjectFile* object, int* closed, int* flipped,
                            std::vector<bool>* reversed = nullptr);

// Converts the model's geometry. On failure returns false with the reason
// (without the file name). A triangle shows its picture when
// options.textures is set and its material has a picture that was read and
// its mesh has texture coordinates; every other triangle shows its shade.
bool BuildParts(const Model& model, const MeshOptions& options, std::vector<MeshPart>* parts,
                MeshReport* report, std::string* error);
