/*
 * Turns a model that assimp can read into object-file parts with welded vertices, consistent
 * winding and colour bytes. ImportMesh drives the work: it settles the up axis, has Collect
 * flatten the node tree into triangles in world axes, measures their bounds to get one offset and
 * one scale, and hands the triangles to BuildObject. BuildObject rounds corners to 16.16 words,
 * lets WindClosedPartsOutward compare edges by vertex index, and only then shades. The up axis
 * must be known before Collect runs, and the bounds before BuildObject does.
 */
#include "tools/mesh_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>

#include "tools/safe_io.h"
#include "tools/world_file.h"

namespace {

// Shared by ImportFailure and ImportMesh, so that an empty model gives one message whether assimp
// refuses it or loads it without triangles.
constexpr const char* NO_TRIANGLES = "has no triangles (a point cloud or an empty scene)";

struct Triangle {
  std::array<std::array<double, 3>, 3> corners;  // world axes, before centring and scaling
  Hue hue;                                       // from the vertex or material colours; Grey without
};

// One mesh as placed by one node; a mesh that two nodes refer to gives two instances, each with
// its own transformed corners.
struct Instance {
  std::string name;
  std::vector<Triangle> triangles;
};

// Proper rotation that takes the model's up axis to +y.
std::array<double, 3> ToYUp(UpAxis up, const aiVector3D& p) {
  // The cases swap axes and flip signs in pairs that keep the determinant at +1, since a bare swap
  // would mirror the model. With PosZ, (0, 0, 1) becomes (0, 1, 0) and (0, 1, 0) becomes (0, 0,
  // -1).
  switch (up) {
    case UpAxis::PosX:
      return {-p.y, p.x, p.z};
    case UpAxis::NegX:
      return {p.y, -p.x, p.z};
    case UpAxis::PosY:
      return {p.x, p.y, p.z};
    case UpAxis::NegY:
      return {p.x, -p.y, -p.z};
    case UpAxis::PosZ:
      return {p.x, p.z, -p.y};
    case UpAxis::NegZ:
      return {p.x, -p.z, p.y};
  }
  return {p.x, p.y, p.z};
}

// The hue of a mesh's material, Grey when it has no diffuse colour.
Hue MaterialHue(const aiScene* scene, const aiMesh* mesh) {
  if (mesh->mMaterialIndex >= scene->mNumMaterials) return Hue::Grey;
  aiColor4D colour;
  if (scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, colour) != AI_SUCCESS)
    return Hue::Grey;
  return NearestHue(colour.r, colour.g, colour.b);
}

// The hue of a triangle's mean vertex colour.
Hue VertexHue(const aiMesh* mesh, const aiFace& face) {
  // The mean does not depend on corner order, so a mirrored face needs no reordering here.
  double rgb[3] = {0, 0, 0};
  for (unsigned c = 0; c < 3; ++c) {
    const aiColor4D& v = mesh->mColors[0][face.mIndices[c]];
    rgb[0] += v.r / 3;
    rgb[1] += v.g / 3;
    rgb[2] += v.b / 3;
  }
  return NearestHue(rgb[0], rgb[1], rgb[2]);
}

void Collect(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent, UpAxis up,
             std::vector<Instance>* out) {
  aiMatrix4x4 global = parent * node->mTransformation;
  // A mirroring transform turns the winding over; undo that so that the
  // outside stays the front.
  bool mirrored = global.Determinant() < 0;
  for (unsigned k = 0; k < node->mNumMeshes; ++k) {
    const aiMesh* mesh = scene->mMeshes[node->mMeshes[k]];
    Instance inst;
    inst.name = mesh->mName.length > 0 ? mesh->mName.C_Str() : "mesh " + std::to_string(node->mMeshes[k]);
    Hue materialHue = MaterialHue(scene, mesh);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      Triangle t;
      t.hue = materialHue;
      bool valid = true;
      for (int c = 0; c < 3; ++c) {
        // A mirrored face takes its corners in the order 2, 1, 0. A global scale of (-1, 1, 1),
        // for example, has determinant -1 and comes this way.
        unsigned index = face.mIndices[mirrored ? 2 - c : c];
        if (index >= mesh->mNumVertices) {
          valid = false;
          break;
        }
        auto p = ToYUp(up, global * mesh->mVertices[index]);
        // The up axis is turned after the node transforms have placed the point; negating z then
        // gives the world axes in which bounds, offset and scale are measured.
        t.corners[static_cast<size_t>(c)] = {p[0], p[1], -p[2]};
      }
      if (!valid) continue;
      // Vertex colours win over the material. VertexHue indexes mColors without a check of its
      // own, so this has to follow the test of the three indices.
      if (mesh->HasVertexColors(0)) t.hue = VertexHue(mesh, face);
      inst.triangles.push_back(t);
    }
    // An instance without triangles is kept too, so that a split import can count it in
    // emptyParts.
    out->push_back(std::move(inst));
  }
  for (unsigned c = 0; c < node->mNumChildren; ++c) Collect(scene, node->mChildren[c], global, up, out);
}

// Rounds to the nearest grid step. The cast to int32_t relies on ImportMesh having refused models
// that reach past MAX_MODEL_RADIUS.
int32_t ToFixed(double v) { return static_cast<int32_t>(std::lround(v * FIXED_SCALE)); }

// Welds corners that land on the same 16.16 words (the format keeps nothing
// but positions), drops triangles that the grid collapses, winds closed
// parts outward, applies --flip and gives every triangle its colour byte.
ObjectFile BuildObject(const std::vector<Triangle>& triangles, const std::array<double, 3>& offset,
                       double scale, const MeshOptions& options, MeshReport* report) {
  ObjectFile object;
  // Runs parallel to object.triangles: both grow only when a triangle is kept, and the winding
  // pass swaps corners without moving triangles, so hues[i] still belongs to triangle i in the
  // colour loop.
  std::vector<Hue> hues;
  std::map<FileVertex, int32_t> seen;
  for (const Triangle& t : triangles) {
    FileTriangle out{{0, 0, 0}, 0};
    for (int c = 0; c < 3; ++c) {
      const auto& p = t.corners[static_cast<size_t>(c)];
      FileVertex words =
          FileWordsFromWorld(ToFixed((p[0] - offset[0]) * scale), ToFixed((p[1] - offset[1]) * scale),
                             ToFixed((p[2] - offset[2]) * scale));
      // The index offered is the one the vertex would get if it is new; for known words emplace
      // changes nothing and returns the first index. Corners A, B, A thus become 0, 1, 0, and that
      // triangle is dropped below.
      auto [it, added] = seen.emplace(words, static_cast<int32_t>(object.vertices.size()));
      if (added) object.vertices.push_back(words);
      out.corners[static_cast<size_t>(c)] = it->second;
    }
    if (out.corners[0] == out.corners[1] || out.corners[1] == out.corners[2] ||
        out.corners[0] == out.corners[2]) {
      ++report->droppedTriangles;
      continue;
    }
    object.triangles.push_back(out);
    hues.push_back(t.hue);
  }
  // Needs the welded indices, because two triangles count as neighbours only when they name the
  // same vertex numbers.
  WindClosedPartsOutward(&object, &report->closedParts, &report->flippedParts);
  for (size_t i = 0; i < object.triangles.size(); ++i) {
    FileTriangle& t = object.triangles[i];
    // Reversing comes before shading so that LambertTerm sees the corners in their final order; a
    // fixed colour skips the shading but not the flip.
    if (options.flip) std::swap(t.corners[1], t.corners[2]);
    if (options.color >= 0) {
      t.color = static_cast<uint8_t>(options.color);
      continue;
    }
    std::array<std::array<double, 3>, 3> p;
    // Shading uses the rounded vertices, not the model's own, so it matches the geometry that is
    // stored.
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        p[c][k] = object.vertices[static_cast<size_t>(t.corners[static_cast<size_t>(c)])][k] / FIXED_SCALE;
    ShadeRamp ramp = options.ramp.count > 0 ? options.ramp : HueRamp(hues[i]);
    t.color = ShadeIndex(ramp, LambertTerm(p[0], p[1], p[2]));
  }
  return object;
}

std::string LowerExtension(const std::string& path) {
  // A dot before the last slash belongs to a folder: "v1.2/ship" has no extension, while
  // "v1.2/Ship.FBX" gives ".fbx".
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The up axis the file declares, with the reason, or y when it has none.
void DeclaredUp(const aiScene* scene, const std::string& ext, UpAxis* up, std::string* reason) {
  *up = UpAxis::PosY;
  if (ext == ".gltf" || ext == ".glb") {
    *reason = "glTF files are y-up";
    return;
  }
  if (ext == ".dae" || ext == ".zae") {
    *reason = "assimp turns Collada files to y-up";
    return;
  }
  int32_t axis = 0, sign = 0;
  if (ext == ".fbx") {
    if (scene->mMetaData && scene->mMetaData->Get("UpAxis", axis) &&
        scene->mMetaData->Get("UpAxisSign", sign) && axis >= 0 && axis <= 2 && (sign == 1 || sign == -1)) {
      // Rows are x, y, z and the column is 0 for sign -1 and 1 for sign +1, so axis 2 with sign -1
      // picks NegZ. The range tests above keep both indices inside the table.
      static const UpAxis axes[3][2] = {
          {UpAxis::NegX, UpAxis::PosX}, {UpAxis::NegY, UpAxis::PosY}, {UpAxis::NegZ, UpAxis::PosZ}};
      *up = axes[axis][sign > 0];
      *reason =
          "the FBX file declares UpAxis " + std::to_string(axis) + ", UpAxisSign " + std::to_string(sign);
      return;
    }
    *reason = "the FBX file declares no up axis; assumed";
    return;
  }
  *reason = "the file declares no up axis; assumed (makeworld --preview-ups shows all six)";
}

// assimp's reason, reworded where it only means that there is nothing to
// draw, and otherwise given after a plain statement of what failed.
std::string ImportFailure(const std::string& path, const std::string& ext, std::string reason) {
  // Trailing dots, spaces and line breaks go, because the reason ends up inside parentheses.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  for (const char* empty :
       {"contains no faces", "contains no vertices", "mNumMeshes is 0", "no meshes", "OBJ-file is too small"})
    if (reason.find(empty) != std::string::npos) return path + ": " + NO_TRIANGLES;
  return path + ": not a readable " + (ext.empty() ? std::string("model file") : ext + " model") + " (" +
         reason + ")";
}

}  // namespace

const char* UpAxisName(UpAxis axis) {
  // Indexed by the enum's value, so the order must stay that of UpAxis.
  static const char* const names[] = {"+x", "-x", "+y", "-y", "+z", "-z"};
  return names[static_cast<int>(axis)];
}

void WindClosedPartsOutward(ObjectFile* object, int* closed, int* flipped) {
  std::vector<FileTriangle>& triangles = object->triangles;
  // Triangles joined by an edge form one part (union-find over triangles).
  std::vector<size_t> part(triangles.size());
  std::iota(part.begin(), part.end(), size_t{0});
  // Follows links to the part's representative and shortens the path on the way, so that later
  // lookups take fewer steps.
  auto find = [&](size_t t) {
    while (part[t] != t) t = part[t] = part[part[t]];
    return t;
  };
  // Packs an ordered pair into 64 bits, a in the high half, so (1, 2) and (2, 1) get different
  // keys. The casts through uint32_t keep a sign from spreading into the other half.
  auto key = [](int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
  };
  std::unordered_map<uint64_t, int> directed;  // uses of each directed edge
  std::unordered_map<uint64_t, size_t> owner;  // a triangle on each undirected edge
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      int32_t a = triangles[t].corners[static_cast<size_t>(c)],
              b = triangles[t].corners[static_cast<size_t>((c + 1) % 3)];
      ++directed[key(a, b)];
      // Sorting the two ends makes both directions share one entry. The first triangle on an edge
      // owns it, and each later one is joined to that owner's part.
      auto [it, added] = owner.emplace(key(std::min(a, b), std::max(a, b)), t);
      if (!added) part[find(t)] = find(it->second);
    }
  }
  // A part is closed when each of its edges runs once each way.
  std::vector<bool> open(triangles.size(), false);
  std::vector<double> volume(triangles.size(), 0.0);
  for (size_t t = 0; t < triangles.size(); ++t) {
    size_t root = find(t);
    const FileTriangle& tri = triangles[t];
    for (int c = 0; c < 3; ++c) {
      int32_t a = tri.corners[static_cast<size_t>(c)], b = tri.corners[static_cast<size_t>((c + 1) % 3)];
      auto back = directed.find(key(b, a));
      // One edge that is a border, is used twice the same way or joins more than two triangles
      // opens the whole part. The first loop has counted this key already, so the lookup inserts
      // nothing.
      if (directed[key(a, b)] != 1 || back == directed.end() || back->second != 1) open[root] = true;
    }
    std::array<std::array<double, 3>, 3> p;
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        p[c][k] = object->vertices[static_cast<size_t>(tri.corners[static_cast<size_t>(c)])][k] / FIXED_SCALE;
    // Adds p0 . (p1 x p2), six times the signed volume of the tetrahedron to the origin. For the
    // corner tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1) wound outward, the three faces at the
    // origin add 0 and the slanted one adds 1. Only the sign is used, and only for closed parts,
    // where the sum does not depend on the origin.
    volume[root] += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) +
                    p[0][1] * (p[1][2] * p[2][0] - p[1][0] * p[2][2]) +
                    p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
  }
  std::vector<bool> reverse(triangles.size(), false);
  for (size_t t = 0; t < triangles.size(); ++t) {
    // Flags and sums sit at the representative, so visiting only those counts each closed part
    // once. Open parts keep the winding they came with.
    if (find(t) != t || open[t]) continue;
    ++*closed;
    if (volume[t] < 0) {
      reverse[t] = true;
      ++*flipped;
    }
  }
  for (size_t t = 0; t < triangles.size(); ++t)
    if (reverse[find(t)]) std::swap(triangles[t].corners[1], triangles[t].corners[2]);
}

bool ParseUpAxis(const std::string& text, UpAxis* axis) {
  static const std::map<std::string, UpAxis> names = {
      {"x", UpAxis::PosX}, {"+x", UpAxis::PosX}, {"-x", UpAxis::NegX},
      {"y", UpAxis::PosY}, {"+y", UpAxis::PosY}, {"-y", UpAxis::NegY},
      {"z", UpAxis::PosZ}, {"+z", UpAxis::PosZ}, {"-z", UpAxis::NegZ}};
  auto it = names.find(text);
  // An unknown name leaves *axis unchanged. The match is exact, so "X" is refused.
  if (it == names.end()) return false;
  *axis = it->second;
  return true;
}

std::string UpAxisProblem(const std::string& text) {
  UpAxis axis;
  return ParseUpAxis(text, &axis) ? std::string() : std::string("must be x, y, z, -x, -y or -z");
}

bool ImportMesh(const std::string& path, const MeshOptions& options, std::vector<MeshPart>* parts,
                MeshReport* report, std::string* error) {
  if (!CheckInputFile(path, error)) return false;
  Assimp::Importer importer;
  // The importer takes ownership of the handler and deletes it. It also owns the scene, which is
  // why the triangles are copied out before it goes out of scope.
  importer.SetIOHandler(new SafeIoSystem);  // every file through the safe reader
  std::string ext = LowerExtension(path);
  if (!ext.empty() && !importer.IsExtensionSupported(ext)) {
    *error = path + ": unsupported file type " + ext + " (not a model format that assimp reads)";
    return false;
  }
  // Points and lines stay in the scene and are skipped below, so that a
  // model made of nothing else gets a clear message.
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode) {
    *error = ImportFailure(path, ext, importer.GetErrorString());
    return false;
  }
  if (options.up) {
    report->up = *options.up;
    report->upReason = "given with --up";
  } else {
    DeclaredUp(scene, ext, &report->up, &report->upReason);
  }
  std::vector<Instance> instances;
  Collect(scene, scene->mRootNode, aiMatrix4x4(), report->up, &instances);

  bool any = false;
  std::array<double, 3> lo{}, hi{};
  for (const Instance& inst : instances) {
    for (const Triangle& t : inst.triangles) {
      for (const auto& p : t.corners) {
        for (int k = 0; k < 3; ++k) {
          // Tested before the bounds are updated, because fmin and fmax pass over a NaN and would
          // hide it.
          if (!std::isfinite(p[static_cast<size_t>(k)])) {
            *error = path + ": a vertex position is not a finite number";
            return false;
          }
          // The first corner sets both bounds; starting from zero would wrongly pull the origin
          // into the box.
          lo[k] = any ? std::fmin(lo[k], p[k]) : p[k];
          hi[k] = any ? std::fmax(hi[k], p[k]) : p[k];
        }
        any = true;
      }
    }
  }
  if (!any) {
    *error = path + ": " + NO_TRIANGLES;
    return false;
  }
  std::array<double, 3> offset{0, 0, 0};
  if (options.center)
    for (int k = 0; k < 3; ++k) offset[k] = (lo[k] + hi[k]) / 2;
  // Measured from the offset, so after centring it is the distance from the box centre, still in
  // model units.
  double farthest = 0;
  for (const Instance& inst : instances)
    for (const Triangle& t : inst.triangles)
      for (const auto& p : t.corners)
        farthest = std::fmax(farthest, std::hypot(p[0] - offset[0], p[1] - offset[1], p[2] - offset[2]));
  double scale = 1;
  // A size takes precedence over a radius. With size 10 and a longest side of 4 the scale is 2.5,
  // and a farthest vertex at 3 then gives a radius of 7.5.
  if (options.size > 0) {
    double longest = std::fmax(hi[0] - lo[0], std::fmax(hi[1] - lo[1], hi[2] - lo[2]));
    if (longest <= 0) {
      *error = path + ": the model has no extent to scale";
      return false;
    }
    scale = options.size / longest;
  } else if (options.radius > 0) {
    if (farthest <= 0) {
      *error = path + ": the model has no extent to scale";
      return false;
    }
    scale = options.radius / farthest;
  }
  report->scale = scale;
  report->radius = farthest * scale;
  for (int k = 0; k < 3; ++k) {
    report->min[k] = (lo[k] - offset[k]) * scale;
    report->max[k] = (hi[k] - offset[k]) * scale;
  }
  // Written as a negated <= so that a NaN radius is refused as well.
  if (!(report->radius <= MAX_MODEL_RADIUS)) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        ": too large for the object format: a vertex lies %.6g units from the origin, more than %g; "
        "scale it down with --radius or --size",
        report->radius, MAX_MODEL_RADIUS);
    *error = path + text;
    return false;
  }

  // The caller's parts are replaced only from here on. The counters start at zero because each
  // BuildObject call adds to them.
  parts->clear();
  report->droppedTriangles = 0;
  report->emptyParts = 0;
  report->closedParts = 0;
  report->flippedParts = 0;
  if (options.split) {
    for (const Instance& inst : instances) {
      // Each part is welded on its own, but all share one offset and scale, so they keep their
      // places relative to each other.
      ObjectFile object = BuildObject(inst.triangles, offset, scale, options, report);
      // True for a mesh that had no triangles and also for one whose triangles all collapsed on
      // the grid.
      if (object.triangles.empty()) {
        ++report->emptyParts;
        continue;
      }
      parts->push_back({inst.name, std::move(object)});
    }
  } else {
    // Merging first lets corners weld across meshes, so a surface split over several meshes can
    // still count as one closed part.
    std::vector<Triangle> all;
    for (const Instance& inst : instances)
      all.insert(all.end(), inst.triangles.begin(), inst.triangles.end());
    ObjectFile object = BuildObject(all, offset, scale, options, report);
    if (!object.triangles.empty()) parts->push_back({"model", std::move(object)});
  }
  // At least one triangle was found above, so having no parts means that rounding dropped them
  // all.
  if (parts->empty()) {
    *error =
        path + ": every triangle collapses on the 16.16 grid; make the model larger with --radius or --size";
    return false;
  }
  return true;
}
