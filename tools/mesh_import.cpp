#include "tools/mesh_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/world_file.h"

namespace {

struct Triangle {
  std::array<std::array<double, 3>, 3> corners;  // world axes, before centring and scaling
};

struct Instance {
  std::string name;
  std::vector<Triangle> triangles;
};

// Proper rotation that takes the model's up axis to +y.
std::array<double, 3> ToYUp(UpAxis up, const aiVector3D& p) {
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
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      Triangle t;
      bool valid = true;
      for (int c = 0; c < 3; ++c) {
        unsigned index = face.mIndices[mirrored ? 2 - c : c];
        if (index >= mesh->mNumVertices) {
          valid = false;
          break;
        }
        auto p = ToYUp(up, global * mesh->mVertices[index]);
        t.corners[static_cast<size_t>(c)] = {p[0], p[1], -p[2]};
      }
      if (valid) inst.triangles.push_back(t);
    }
    out->push_back(std::move(inst));
  }
  for (unsigned c = 0; c < node->mNumChildren; ++c) Collect(scene, node->mChildren[c], global, up, out);
}

int32_t ToFixed(double v) { return static_cast<int32_t>(std::lround(v * FIXED_SCALE)); }

// Welds corners that land on the same 16.16 words (the format keeps nothing
// but positions) and drops triangles that the grid collapses.
ObjectFile BuildObject(const std::vector<Triangle>& triangles, const std::array<double, 3>& offset,
                       double scale, const MeshOptions& options, int* dropped) {
  ObjectFile object;
  std::map<FileVertex, int32_t> seen;
  for (const Triangle& t : triangles) {
    FileTriangle out{{0, 0, 0}, options.color};
    for (int c = 0; c < 3; ++c) {
      const auto& p = t.corners[static_cast<size_t>(c)];
      FileVertex words =
          FileWordsFromWorld(ToFixed((p[0] - offset[0]) * scale), ToFixed((p[1] - offset[1]) * scale),
                             ToFixed((p[2] - offset[2]) * scale));
      auto [it, added] = seen.emplace(words, static_cast<int32_t>(object.vertices.size()));
      if (added) object.vertices.push_back(words);
      out.corners[static_cast<size_t>(c)] = it->second;
    }
    if (out.corners[0] == out.corners[1] || out.corners[1] == out.corners[2] ||
        out.corners[0] == out.corners[2]) {
      ++*dropped;
      continue;
    }
    if (options.flip) std::swap(out.corners[1], out.corners[2]);
    object.triangles.push_back(out);
  }
  return object;
}

}  // namespace

bool ParseUpAxis(const std::string& text, UpAxis* axis) {
  static const std::map<std::string, UpAxis> names = {
      {"x", UpAxis::PosX}, {"+x", UpAxis::PosX}, {"-x", UpAxis::NegX},
      {"y", UpAxis::PosY}, {"+y", UpAxis::PosY}, {"-y", UpAxis::NegY},
      {"z", UpAxis::PosZ}, {"+z", UpAxis::PosZ}, {"-z", UpAxis::NegZ}};
  auto it = names.find(text);
  if (it == names.end()) return false;
  *axis = it->second;
  return true;
}

bool ImportMesh(const std::string& path, const MeshOptions& options, std::vector<MeshPart>* parts,
                MeshReport* report, std::string* error) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    *error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  Assimp::Importer importer;
  // Points and lines stay in the scene and are skipped below, so that a
  // model made of nothing else gets a clear message.
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode) {
    *error = path + ": cannot import: " + importer.GetErrorString();
    return false;
  }
  std::vector<Instance> instances;
  Collect(scene, scene->mRootNode, aiMatrix4x4(), options.up, &instances);

  bool any = false;
  std::array<double, 3> lo{}, hi{};
  for (const Instance& inst : instances) {
    for (const Triangle& t : inst.triangles) {
      for (const auto& p : t.corners) {
        for (int k = 0; k < 3; ++k) {
          if (!std::isfinite(p[static_cast<size_t>(k)])) {
            *error = path + ": a vertex position is not a finite number";
            return false;
          }
          lo[k] = any ? std::fmin(lo[k], p[k]) : p[k];
          hi[k] = any ? std::fmax(hi[k], p[k]) : p[k];
        }
        any = true;
      }
    }
  }
  if (!any) {
    *error = path + ": the model has no triangles";
    return false;
  }
  std::array<double, 3> offset{0, 0, 0};
  if (options.center)
    for (int k = 0; k < 3; ++k) offset[k] = (lo[k] + hi[k]) / 2;
  double farthest = 0;
  for (const Instance& inst : instances)
    for (const Triangle& t : inst.triangles)
      for (const auto& p : t.corners)
        farthest = std::fmax(farthest, std::hypot(p[0] - offset[0], p[1] - offset[1], p[2] - offset[2]));
  double scale = 1;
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

  parts->clear();
  report->droppedTriangles = 0;
  report->emptyParts = 0;
  if (options.split) {
    for (const Instance& inst : instances) {
      ObjectFile object = BuildObject(inst.triangles, offset, scale, options, &report->droppedTriangles);
      if (object.triangles.empty()) {
        ++report->emptyParts;
        continue;
      }
      parts->push_back({inst.name, std::move(object)});
    }
  } else {
    std::vector<Triangle> all;
    for (const Instance& inst : instances)
      all.insert(all.end(), inst.triangles.begin(), inst.triangles.end());
    ObjectFile object = BuildObject(all, offset, scale, options, &report->droppedTriangles);
    if (!object.triangles.empty()) parts->push_back({"model", std::move(object)});
  }
  if (parts->empty()) {
    *error =
        path + ": every triangle collapses on the 16.16 grid; make the model larger with --radius or --size";
    return false;
  }
  return true;
}
