/*
 * Turns a neutral model into object-file parts: triangles are rotated to y-up, cut at picture tile
 * edges, centred and scaled, welded on the fixed-point grid, wound outward and coloured.
 * BuildParts drives it: Collect gathers the triangles in world axes, their bounds yield one offset
 * and scale shared by the whole model, and BuildPart then makes each part. Welding has to come
 * before winding, because WindClosedPartsOutward finds neighbours by shared vertex indices, and
 * shading has to come last, because the Lambert term depends on the final corner order. A part's
 * looks stay parallel to its triangles throughout.
 */
#include "tools/convert/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <unordered_map>

#include "tools/framing.h"

namespace {

// A polygon corner while a triangle is being cut; position and uv are interpolated with the same
// factor, so the picture does not shift along a cut.
struct Corner {
  std::array<double, 3> p;  // world axes, before centring and scaling
  std::array<double, 2> uv;
};

struct Triangle {
  std::array<std::array<double, 3>, 3> corners;  // world axes, before centring and scaling
  TriangleLook look;                             // picture, uv and hue; lambert comes later
};

// The triangles of one mesh, kept apart until BuildParts either makes a part of each or merges
// them all.
struct Instance {
  std::string name;
  std::vector<Triangle> triangles;
};

// Proper rotation that takes the model's up axis to +y.
std::array<double, 3> ToYUp(UpAxis up, const std::array<double, 3>& p) {
  // Each case permutes the axes and negates one or two where needed to keep the determinant +1, so
  // corner order still means the same side. With PosZ, the model's up (0, 0, 1) becomes (0, 1, 0)
  // and its (0, 1, 0) becomes (0, 0, -1).
  switch (up) {
    case UpAxis::PosX:
      return {-p[1], p[0], p[2]};
    case UpAxis::NegX:
      return {p[1], -p[0], p[2]};
    case UpAxis::PosY:
      return p;
    case UpAxis::NegY:
      return {p[0], -p[1], -p[2]};
    case UpAxis::PosZ:
      return {p[0], p[2], -p[1]};
    case UpAxis::NegZ:
      return {p[0], -p[2], p[1]};
  }
  return p;
}

// Splits a convex polygon at the line uv[axis] == at into the part below and the part above.
void SplitPolygon(const std::vector<Corner>& poly, int axis, double at, std::vector<Corner>* below,
                  std::vector<Corner>* above) {
  // Both outputs are emptied before poly is read, so neither may be poly itself.
  below->clear();
  above->clear();
  for (size_t i = 0; i < poly.size(); ++i) {
    const Corner& a = poly[i];
    const Corner& b = poly[(i + 1) % poly.size()];
    double da = a.uv[axis] - at, db = b.uv[axis] - at;
    // A corner exactly on the line goes into both parts, so the two share the cut and leave no
    // gap.
    if (da <= 0) below->push_back(a);
    if (da >= 0) above->push_back(a);
    if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
      // The signs differ strictly here, so the divisor is not zero. With da = -0.25 and db = 0.75,
      // t is 0.25, a quarter of the way from a to b.
      double t = da / (da - db);
      Corner c;
      for (int k = 0; k < 3; ++k) c.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t;
      for (int k = 0; k < 2; ++k) c.uv[k] = a.uv[k] + (b.uv[k] - a.uv[k]) * t;
      // Set outright, since interpolation may miss the line by a rounding error and the later cuts
      // and Fold compare against it.
      c.uv[axis] = at;
      below->push_back(c);
      above->push_back(c);
    }
  }
  // A part that only touches the line holds one or two corners and has no area; emptying it tells
  // the caller to skip it.
  if (below->size() < 3) below->clear();
  if (above->size() < 3) above->clear();
}

// A coordinate of one tile, folded into 0..1 as the wrap mode shows it.
double Fold(double value, double tile, TextureWrap wrap) {
  // 2.25 in tile 2 gives 0.25. In Mirror mode odd tiles run backwards, so 1.25 in tile 1 gives
  // 0.75; fabs makes tile -1 count as odd too. The clamp takes up rounding at the tile's edges.
  double local = std::clamp(value - tile, 0.0, 1.0);
  if (wrap == TextureWrap::Mirror && std::fmod(std::fabs(tile), 2.0) == 1.0) local = 1 - local;
  return local;
}

// Appends the pieces of a textured triangle, each inside one tile, with
// coordinates folded into 0..1. Returns 1 when it was split, 2 when clamped,
// 0 when it lay in one tile.
int AddTextured(const Triangle& base, const std::array<std::array<double, 2>, 3>& uv,
                const ModelMaterial& material, std::vector<Triangle>* out) {
  const TextureWrap wrap[2] = {material.wrapU, material.wrapV};
  std::vector<Corner> poly(3);
  double lo[2], hi[2], centre[2];
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 3; ++c) {
      poly[c].p = base.corners[c];
      // A NaN or infinite coordinate would spoil the bounds and tile numbers below, so it counts
      // as 0.
      poly[c].uv[k] = std::isfinite(uv[c][k]) ? uv[c][k] : 0.0;
    }
    lo[k] = std::min({poly[0].uv[k], poly[1].uv[k], poly[2].uv[k]});
    hi[k] = std::max({poly[0].uv[k], poly[1].uv[k], poly[2].uv[k]});
    centre[k] = (poly[0].uv[k] + poly[1].uv[k] + poly[2].uv[k]) / 3;
    if (!std::isfinite(centre[k])) centre[k] = lo[k] / 2 + hi[k] / 2;  // the sum overflowed
  }
  int result = 0;
  double firstTile[2], lastTile[2];
  for (int k = 0; k < 2; ++k) {
    if (wrap[k] == TextureWrap::Clamp) {
      // Coordinates are pinned to 0..1 before any cutting, which leaves the single tile 0 and no
      // cuts along this axis.
      for (Corner& c : poly) c.uv[k] = std::clamp(c.uv[k], 0.0, 1.0);
      firstTile[k] = lastTile[k] = 0;
      continue;
    }
    firstTile[k] = std::floor(lo[k]);
    // Ending exactly on an edge does not enter the next tile: 0.2 to 2.0 covers tiles 0 and 1. The
    // max is for a triangle with no extent on a whole number: at 1.0 throughout, ceil - 1 would
    // give tile 0, below the first tile 1.
    lastTile[k] = std::max(firstTile[k], std::ceil(hi[k]) - 1);
    // Corners at 0.5, 0.5 and 4.5 touch tiles 0 to 4, five in all and over the limit. Their centre
    // is about 1.83, so they are clamped into 1..2.
    if (lastTile[k] - firstTile[k] + 1 > MAX_TILE_SPAN) {
      firstTile[k] = lastTile[k] = std::floor(centre[k]);
      for (Corner& c : poly) c.uv[k] = std::clamp(c.uv[k], firstTile[k], firstTile[k] + 1);
      result = 2;
    }
  }
  // Cuts along u come first, and each cut along v is then applied to all the pieces those left, so
  // a triangle crossing both kinds of edge ends up divided on a grid.
  std::vector<std::vector<Corner>> pieces = {poly}, next;
  std::vector<Corner> below, above;
  for (int k = 0; k < 2; ++k) {
    // Counted in whole tiles: past 2^53 adding one to a tile number no
    // longer changes it. At most MAX_TILE_SPAN - 1 cuts.
    const int cuts = static_cast<int>(lastTile[k] - firstTile[k]);
    for (int cut = 1; cut <= cuts; ++cut) {
      const double at = firstTile[k] + cut;
      next.clear();
      for (const auto& piece : pieces) {
        SplitPolygon(piece, k, at, &below, &above);
        if (!below.empty()) next.push_back(below);
        if (!above.empty()) next.push_back(above);
      }
      pieces.swap(next);
    }
  }
  // Clamping along one axis outranks splitting along the other, so a triangle is counted once in
  // the report.
  if (pieces.size() > 1 && result == 0) result = 1;
  for (const auto& piece : pieces) {
    // A corner at 1.0 could belong to tile 0 or tile 1, so the tile is taken from the mean of the
    // corners. The clamp to the first and last tile catches a piece lying wholly on the outer
    // edge, whose mean would name the tile beyond.
    double mid[2] = {0, 0};
    for (const Corner& c : piece)
      for (int k = 0; k < 2; ++k) mid[k] += c.uv[k] / static_cast<double>(piece.size());
    double tile[2];
    for (int k = 0; k < 2; ++k)
      tile[k] = wrap[k] == TextureWrap::Clamp ? 0 : std::clamp(std::floor(mid[k]), firstTile[k], lastTile[k]);
    // A convex piece of n corners becomes a fan of n - 2 triangles in the same winding: a quad
    // gives (0, 1, 2) and (0, 2, 3). Copying base carries over picture and hue.
    for (size_t i = 1; i + 1 < piece.size(); ++i) {
      Triangle t = base;
      const Corner* fan[3] = {&piece[0], &piece[i], &piece[i + 1]};
      for (int c = 0; c < 3; ++c) {
        t.corners[c] = fan[c]->p;
        for (int k = 0; k < 2; ++k)
          t.look.uv[c][k] = static_cast<float>(Fold(fan[c]->uv[k], tile[k], wrap[k]));
      }
      out->push_back(t);
    }
  }
  return result;
}

Hue ColourHue(const std::array<float, 3>& c) { return NearestHue(c[0], c[1], c[2]); }

// Appends one Instance per mesh, even an empty one, which lets BuildParts count empty parts. The
// split and clamp counters are only added to, so the caller must zero them first.
void Collect(const Model& model, const MeshOptions& options, UpAxis up, std::vector<Instance>* out,
             MeshReport* report) {
  for (const ModelMesh& mesh : model.meshes) {
    Instance inst;
    inst.name = mesh.name;
    // An index outside the material list is treated like no material, which leaves the triangles
    // grey unless they have vertex colours.
    const ModelMaterial* material =
        mesh.material >= 0 && static_cast<size_t>(mesh.material) < model.materials.size()
            ? &model.materials[static_cast<size_t>(mesh.material)]
            : nullptr;
    Hue materialHue = material && material->colour ? ColourHue(*material->colour) : Hue::Grey;
    // The uv count must match the corner count because both are indexed alike below. If any of
    // these conditions fails, the mesh falls back to its hue.
    const bool textured = options.textures && material && material->picture >= 0 &&
                          static_cast<size_t>(material->picture) < model.pictures.size() &&
                          model.pictures[static_cast<size_t>(material->picture)].problem.empty() &&
                          mesh.uvs.size() == mesh.corners.size();
    const bool coloured = mesh.vertexColours.size() == mesh.corners.size();
    // One or two corners left over at the end do not make a triangle and are ignored.
    for (size_t f = 0; f + 2 < mesh.corners.size(); f += 3) {
      Triangle t;
      t.look.hue = materialHue;
      for (int c = 0; c < 3; ++c) {
        auto p = ToYUp(up, mesh.corners[f + c]);
        t.corners[c] = {p[0], p[1], -p[2]};
      }
      if (coloured) {
        // A triangle carries a single hue, so its three vertex colours are averaged; the result
        // replaces the material's hue.
        std::array<float, 3> mean{0, 0, 0};
        for (int c = 0; c < 3; ++c)
          for (int k = 0; k < 3; ++k) mean[k] += mesh.vertexColours[f + c][k] / 3;
        t.look.hue = ColourHue(mean);
      }
      if (!textured) {
        inst.triangles.push_back(t);
        continue;
      }
      t.look.picture = material->picture;
      std::array<std::array<double, 2>, 3> uv;
      for (int c = 0; c < 3; ++c) uv[c] = {mesh.uvs[f + c][0], mesh.uvs[f + c][1]};
      int how = AddTextured(t, uv, *material, &inst.triangles);
      // Counts model triangles rather than the pieces made of them; each comparison adds 0 or 1.
      report->splitTriangles += how == 1;
      report->clampedTriangles += how == 2;
    }
    out->push_back(std::move(inst));
  }
}

// Rounds to the nearest step of the grid. The cast to 32 bits relies on BuildParts having refused
// a model whose radius exceeds MAX_MODEL_RADIUS.
int32_t ToFixed(double v) { return static_cast<int32_t>(std::lround(v * FIXED_SCALE)); }

// Welds corners that land on the same 16.16 words (the format keeps nothing
// but positions), drops triangles that the grid collapses, winds closed
// parts outward, applies --flip and gives every triangle its colour byte.
MeshPart BuildPart(const std::string& name, const std::vector<Triangle>& triangles,
                   const std::array<double, 3>& offset, double scale, const MeshOptions& options,
                   MeshReport* report) {
  MeshPart part;
  part.name = name;
  ObjectFile& object = part.object;
  std::map<FileVertex, int32_t> seen;
  for (const Triangle& t : triangles) {
    FileTriangle out{{0, 0, 0}, 0};
    for (int c = 0; c < 3; ++c) {
      const auto& p = t.corners[static_cast<size_t>(c)];
      FileVertex words =
          FileWordsFromWorld(ToFixed((p[0] - offset[0]) * scale), ToFixed((p[1] - offset[1]) * scale),
                             ToFixed((p[2] - offset[2]) * scale));
      // The index offered is the one the vertex would get if new; when the words are already
      // known, emplace changes nothing and the earlier index is used.
      auto [it, added] = seen.emplace(words, static_cast<int32_t>(object.vertices.size()));
      if (added) object.vertices.push_back(words);
      out.corners[static_cast<size_t>(c)] = it->second;
    }
    if (out.corners[0] == out.corners[1] || out.corners[1] == out.corners[2] ||
        out.corners[0] == out.corners[2]) {
      ++report->droppedTriangles;
      continue;
    }
    // Pushed together, and only for triangles that survive, so that index i names the same
    // triangle in both lists.
    object.triangles.push_back(out);
    part.looks.push_back(t.look);
  }
  std::vector<bool> reversed;
  WindClosedPartsOutward(&object, &report->closedParts, &report->flippedParts, &reversed);
  for (size_t i = 0; i < object.triangles.size(); ++i) {
    FileTriangle& t = object.triangles[i];
    TriangleLook& look = part.looks[i];
    // The uvs must follow their corners. Reversed corners were already swapped in the call above
    // and flip swaps them below, so when both apply the two swaps cancel and the uvs stay put.
    if (reversed[i] != options.flip) std::swap(look.uv[1], look.uv[2]);
    if (options.flip) std::swap(t.corners[1], t.corners[2]);
    std::array<std::array<double, 3>, 3> p;
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        p[c][k] = object.vertices[static_cast<size_t>(t.corners[static_cast<size_t>(c)])][k] / FIXED_SCALE;
    // Taken from the welded positions after the last swap, since swapping two corners turns the
    // normal round. It is stored even under a fixed colour, because the texture step reads it for
    // triangles that show a picture.
    look.lambert = LambertTerm(p[0], p[1], p[2]);
    if (options.color >= 0) {
      t.color = static_cast<uint8_t>(options.color);
      continue;
    }
    ShadeRamp ramp = options.ramp.count > 0 ? options.ramp : HueRamp(look.hue);
    t.color = ShadeIndex(ramp, look.lambert);
  }
  return part;
}

}  // namespace

// The names stand in the order of the UpAxis enumerators, whose value is the index; a change to
// one needs the same change to the other.
const char* UpAxisName(UpAxis axis) {
  static const char* const names[] = {"+x", "-x", "+y", "-y", "+z", "-z"};
  return names[static_cast<int>(axis)];
}

// Groups triangles that share an edge, tests each group for closure and sums its signed volume,
// then reverses the closed groups whose sum is negative. Corners count as shared only when their
// indices are equal, so the vertices must be welded beforehand.
void WindClosedPartsOutward(ObjectFile* object, int* closed, int* flipped, std::vector<bool>* reversed) {
  std::vector<FileTriangle>& triangles = object->triangles;
  // Triangles joined by an edge form one part (union-find over triangles).
  std::vector<size_t> part(triangles.size());
  std::iota(part.begin(), part.end(), size_t{0});
  // Follows parents up to the root and points entries at their grandparents on the way, so later
  // lookups are shorter.
  auto find = [&](size_t t) {
    while (part[t] != t) t = part[t] = part[part[t]];
    return t;
  };
  // Puts a in the high 32 bits and b in the low ones, so 1 to 2 and 2 to 1 get different keys. The
  // unsigned casts keep a sign from spilling into the high half.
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
      // Ordering the two ends lets both directions of an edge meet in one entry; the first
      // triangle there is the owner, and later ones are joined to its group.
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
      // A border edge has no opposite, and an edge shared by three triangles has some direction
      // used twice; a single such edge opens the whole group.
      if (directed[key(a, b)] != 1 || back == directed.end() || back->second != 1) open[root] = true;
    }
    std::array<std::array<double, 3>, 3> p;
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        p[c][k] = object->vertices[static_cast<size_t>(tri.corners[static_cast<size_t>(c)])][k] / FIXED_SCALE;
    // The triple product is six times the signed volume of the tetrahedron from the origin to this
    // triangle. Only the sign of the sum matters, so the factor stays, and for a closed surface
    // the sum does not depend on where the origin lies.
    volume[root] += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) +
                    p[0][1] * (p[1][2] * p[2][0] - p[1][0] * p[2][2]) +
                    p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
  }
  std::vector<bool> reverse(triangles.size(), false);
  for (size_t t = 0; t < triangles.size(); ++t) {
    // The tallies are kept at the roots, so only roots are judged. A closed group of volume zero
    // is counted but not reversed.
    if (find(t) != t || open[t]) continue;
    ++*closed;
    if (volume[t] < 0) {
      reverse[t] = true;
      ++*flipped;
    }
  }
  if (reversed) reversed->assign(triangles.size(), false);
  for (size_t t = 0; t < triangles.size(); ++t) {
    if (!reverse[find(t)]) continue;
    // Exchanging the last two corners reverses the winding; the texels, where present, are
    // exchanged too so that each stays with its corner.
    std::swap(triangles[t].corners[1], triangles[t].corners[2]);
    if (!object->texels.empty()) std::swap(object->texels[t][1], object->texels[t][2]);
    if (reversed) (*reversed)[t] = true;
  }
}

// Matches the whole text exactly, so "X" or " x" is refused, and *axis is left as it was on
// failure.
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

std::string UpAxisProblem(const std::string& text) {
  UpAxis axis;
  return ParseUpAxis(text, &axis) ? std::string() : "must be x, y, z, -x, -y or -z, not \"" + text + "\"";
}

// Works in stages that can each fail with a reason. *parts is left untouched until the bounds and
// size checks have passed; the last failure, when every triangle collapsed, leaves it empty.
bool BuildParts(const Model& model, const MeshOptions& options, std::vector<MeshPart>* parts,
                MeshReport* report, std::string* error) {
  if (options.up) {
    report->up = *options.up;
    report->upReason = "given with --up";
  } else {
    report->up = model.up.value_or(UpAxis::PosY);
    report->upReason = model.upReason;
  }
  report->splitTriangles = 0;
  report->clampedTriangles = 0;
  std::vector<Instance> instances;
  Collect(model, options, report->up, &instances, report);

  bool any = false;
  std::array<double, 3> lo{}, hi{};
  for (const Instance& inst : instances) {
    for (const Triangle& t : inst.triangles) {
      for (const auto& p : t.corners) {
        for (int k = 0; k < 3; ++k) {
          // Tested before the bounds are updated, because fmin and fmax pass over a NaN and would
          // hide it.
          if (!std::isfinite(p[static_cast<size_t>(k)])) {
            *error = "a vertex position is not a finite number";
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
    *error = MODEL_WITHOUT_TRIANGLES;
    return false;
  }
  std::array<double, 3> offset{0, 0, 0};
  // With x running from 2 to 6 the offset is 4, and the centred model runs from -2 to 2.
  if (options.center)
    for (int k = 0; k < 3; ++k) offset[k] = (lo[k] + hi[k]) / 2;
  double farthest = 0;
  for (const Instance& inst : instances)
    for (const Triangle& t : inst.triangles)
      for (const auto& p : t.corners)
        farthest = std::fmax(farthest, std::hypot(p[0] - offset[0], p[1] - offset[1], p[2] - offset[2]));
  double scale = 1;
  // A size takes precedence when a radius is given as well. A longest side of 4 and a size of 10
  // give the scale 2.5; a model that is a single point has no side to divide by and is refused.
  if (options.size > 0) {
    double longest = std::fmax(hi[0] - lo[0], std::fmax(hi[1] - lo[1], hi[2] - lo[2]));
    if (longest <= 0) {
      *error = "the model has no extent to scale";
      return false;
    }
    scale = options.size / longest;
  } else if (options.radius > 0) {
    if (farthest <= 0) {
      *error = "the model has no extent to scale";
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
  // Written as a negated comparison so that a NaN radius is refused as well.
  if (!(report->radius <= MAX_MODEL_RADIUS)) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "too large for the object format: a vertex lies %.6g units from the origin, more than %g; "
                  "scale it down with --radius or --size",
                  report->radius, MAX_MODEL_RADIUS);
    *error = text;
    return false;
  }

  parts->clear();
  report->droppedTriangles = 0;
  report->emptyParts = 0;
  report->closedParts = 0;
  report->flippedParts = 0;
  if (options.split) {
    // All parts use the same offset and scale, so they keep their places relative to one another.
    for (const Instance& inst : instances) {
      MeshPart part = BuildPart(inst.name, inst.triangles, offset, scale, options, report);
      // True both for a mesh that had no triangles and for one whose triangles all collapsed on
      // the grid.
      if (part.object.triangles.empty()) {
        ++report->emptyParts;
        continue;
      }
      parts->push_back(std::move(part));
    }
  } else {
    // Merging first lets corners weld across meshes, so meshes that only together enclose a volume
    // can count as one closed part.
    std::vector<Triangle> all;
    for (const Instance& inst : instances)
      all.insert(all.end(), inst.triangles.begin(), inst.triangles.end());
    MeshPart part = BuildPart("model", all, offset, scale, options, report);
    if (!part.object.triangles.empty()) parts->push_back(std::move(part));
  }
  if (parts->empty()) {
    *error = "every triangle collapses on the 16.16 grid; make the model larger with --radius or --size";
    return false;
  }
  return true;
}
