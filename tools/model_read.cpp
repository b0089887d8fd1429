#include "tools/model_read.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb/stb_image.h>

#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <vector>

#include "files/input.h"
#include "files/output.h"
#include "tools/convert/convert.h"
#include "tools/import_stack.h"
#include "tools/picture_file.h"
#include "tools/picture_lookup.h"
#include "tools/safe_io.h"

namespace {

std::string LowerExtension(const std::string& path) {
  // Only a dot after the last slash starts an extension, so "a.b/ship" gives an empty string,
  // which ReadModel lets through to assimp.
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The up axis the file declares, with the reason, or none with why y is assumed.
void DeclaredUp(const aiScene* scene, const std::string& ext, Model* model) {
  if (ext == ".gltf" || ext == ".glb") {
    model->up = UpAxis::PosY;
    model->upReason = "glTF files are y-up";
    return;
  }
  if (ext == ".dae" || ext == ".zae") {
    model->up = UpAxis::PosY;
    model->upReason = "assimp turns Collada files to y-up";
    return;
  }
  int32_t axis = 0, sign = 0;
  if (ext == ".fbx") {
    if (scene->mMetaData && scene->mMetaData->Get("UpAxis", axis) &&
        scene->mMetaData->Get("UpAxisSign", sign) && axis >= 0 && axis <= 2 && (sign == 1 || sign == -1)) {
      static const UpAxis axes[3][2] = {
          {UpAxis::NegX, UpAxis::PosX}, {UpAxis::NegY, UpAxis::PosY}, {UpAxis::NegZ, UpAxis::PosZ}};
      model->up = axes[axis][sign > 0];
      model->upReason =
          "the FBX file declares UpAxis " + std::to_string(axis) + ", UpAxisSign " + std::to_string(sign);
      return;
    }
    model->upReason = "the FBX file declares no up axis; assumed";
    return;
  }
  // Formats whose files keep their tool's axes: Blender's and Valve's
  // engines are z-up, and assimp keeps them so.
  if (ext == ".blend" || ext == ".smd") {
    model->up = UpAxis::PosZ;
    model->upReason = std::string(ext == ".blend" ? "Blender" : "SMD") +
                      " files are z-up (makeworld --preview-ups shows all six)";
    return;
  }
  model->upReason = "the file declares no up axis; assumed (makeworld --preview-ups shows all six)";
}

// assimp's reason, reworded where it only means that there is nothing to
// draw, and otherwise given after a plain statement of what failed. A file
// the model names that the reader refused is the reason itself.
std::string ImportFailure(const std::string& path, const std::string& ext, std::string reason,
                          const std::vector<Refusal>& refusals) {
  // The last file that is there but was refused (a missing one may be an
  // optional file the importer looked for; its own reason says more).
  const Refusal* named = nullptr;
  for (const Refusal& r : refusals)
    if (!r.missing) named = &r;
  if (named) return path + ": cannot read a file it names: " + named->text;
  if (reason.find("bad_alloc") != std::string::npos) return path + ": out of memory";
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  for (const char* empty :
       {"contains no faces", "contains no vertices", "mNumMeshes is 0", "no meshes", "OBJ-file is too small"})
    if (reason.find(empty) != std::string::npos) return path + ": " + MODEL_WITHOUT_TRIANGLES;
  return path + ": not a readable " + (ext.empty() ? std::string("model file") : ext + " model") + " (" +
         reason + ")";
}

// Decodes encoded picture bytes (PNG, JPEG, TGA, BMP, ...) into picture.
void Decode(const std::vector<uint8_t>& bytes, ModelPicture* picture) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) {
    picture->problem =
        "not a picture stb_image reads (" + PictureFailureReason(bytes.data(), bytes.size()) + ")";
    return;
  }
  picture->width = w;
  picture->height = h;
  picture->rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pixels);
}

// A picture embedded in the file: compressed bytes, or texels of its own.
void ReadEmbedded(const aiTexture* texture, ModelPicture* picture) {
  // In assimp a height of 0 marks a compressed picture, and mWidth is then its length in bytes,
  // not in texels.
  if (texture->mHeight == 0) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(texture->pcData);
    Decode(std::vector<uint8_t>(bytes, bytes + texture->mWidth), picture);
    return;
  }
  picture->width = static_cast<int>(texture->mWidth);
  picture->height = static_cast<int>(texture->mHeight);
  for (size_t i = 0; i < static_cast<size_t>(texture->mWidth) * texture->mHeight; ++i) {
    const aiTexel& t = texture->pcData[i];
    // Texels lie in memory as b, g, r, a, so the members are named one by one to get RGBA order.
    picture->rgba.insert(picture->rgba.end(), {t.r, t.g, t.b, t.a});
  }
}

// A picture file a material names, found as tools/picture_lookup.h says.
void ReadExternal(const ReadScope& scope, const std::string& name, ModelPicture* picture) {
  std::vector<uint8_t> bytes;
  FoundPicture found;
  if (!ReadNamedPicture(scope, name, &bytes, &found, &picture->problem)) return;
  if (!found.reason.empty()) picture->source = found.path + ", " + found.reason;
  Decode(bytes, picture);
}

TextureWrap Wrap(aiTextureMapMode mode) {
  // Decal has no counterpart of its own here and is treated as Clamp; whatever is neither of these
  // nor Mirror repeats.
  if (mode == aiTextureMapMode_Clamp || mode == aiTextureMapMode_Decal) return TextureWrap::Clamp;
  if (mode == aiTextureMapMode_Mirror) return TextureWrap::Mirror;
  return TextureWrap::Repeat;
}

// Materials with their colours and, when withPictures, their pictures
// (each read once however many materials name it).
void ReadMaterials(const aiScene* scene, const ReadScope& scope, bool withPictures, Model* model,
                   std::vector<unsigned>* uvChannel) {
  std::map<std::string, int> byName;
  for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
    const aiMaterial* material = scene->mMaterials[m];
    ModelMaterial out;
    aiColor4D colour;
    if (material->Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS)
      out.colour = std::array<float, 3>{colour.r, colour.g, colour.b};
    unsigned channel = 0;
    aiString path;
    aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
    bool named = false;
    for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
      if (withPictures && material->GetTextureCount(type) > 0 &&
          material->GetTexture(type, 0, &path, nullptr, &channel, nullptr, nullptr, modes) == AI_SUCCESS &&
          path.length > 0) {
        named = true;
        break;
      }
    }
    if (named) {
      out.wrapU = Wrap(modes[0]);
      out.wrapV = Wrap(modes[1]);
      std::string name = path.C_Str();
      auto [it, added] = byName.emplace(name, static_cast<int>(model->pictures.size()));
      if (added) {
        ModelPicture picture;
        const aiTexture* embedded = scene->GetEmbeddedTexture(name.c_str());
        if (embedded) {
          picture.name = name[0] == '*' ? "embedded picture " + name.substr(1) : name;
          ReadEmbedded(embedded, &picture);
        } else if (name[0] == '*') {
          picture.name = "embedded picture " + name.substr(1);
          picture.problem = "the file does not hold it";
        } else {
          picture.name = name;
          ReadExternal(scope, name, &picture);
        }
        model->pictures.push_back(std::move(picture));
      }
      out.picture = it->second;
    }
    uvChannel->push_back(channel);
    model->materials.push_back(out);
  }
}

// Every mesh of the node tree, depth first in the file's order, with its
// node's transform. The walk keeps its own list of nodes to visit instead
// of recursing, so a deep tree takes heap, not stack.
void Collect(const aiScene* scene, const std::vector<unsigned>& uvChannel, Model* model) {
  struct Visit {
    const aiNode* node;
    aiMatrix4x4 parent;
  };
  std::vector<Visit> pending = {{scene->mRootNode, aiMatrix4x4()}};
  while (!pending.empty()) {
    const Visit visit = pending.back();
    pending.pop_back();
    const aiNode* node = visit.node;
    aiMatrix4x4 global = visit.parent * node->mTransformation;
    // A mirroring transform turns the winding over; undo that so that the
    // outside stays the front.
    bool mirrored = global.Determinant() < 0;
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
      const aiMesh* mesh = scene->mMeshes[node->mMeshes[k]];
      ModelMesh out;
      out.name = mesh->mName.length > 0 ? mesh->mName.C_Str() : "mesh " + std::to_string(node->mMeshes[k]);
      if (mesh->mMaterialIndex < scene->mNumMaterials) out.material = static_cast<int>(mesh->mMaterialIndex);
      unsigned channel = out.material >= 0 ? uvChannel[static_cast<size_t>(out.material)] : 0;
      const aiVector3D* uvs =
          channel < AI_MAX_NUMBER_OF_TEXTURECOORDS ? mesh->mTextureCoords[channel] : nullptr;
      for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3) continue;
        bool valid = true;
        for (int c = 0; c < 3; ++c) valid = valid && face.mIndices[c] < mesh->mNumVertices;
        if (!valid) continue;
        for (int c = 0; c < 3; ++c) {
          unsigned index = face.mIndices[mirrored ? 2 - c : c];
          aiVector3D p = global * mesh->mVertices[index];
          out.corners.push_back({p.x, p.y, p.z});
          if (uvs) out.uvs.push_back({uvs[index].x, uvs[index].y});
          if (mesh->HasVertexColors(0)) {
            const aiColor4D& v = mesh->mColors[0][index];
            out.vertexColours.push_back({v.r, v.g, v.b});
          }
        }
      }
      model->meshes.push_back(std::move(out));
    }
    // Last child first on the list, so the first is visited next.
    for (unsigned c = node->mNumChildren; c-- > 0;) pending.push_back({node->mChildren[c], global});
  }
}

// The import itself, on the import stack.
bool Import(const std::string& path, const ReadOptions& options, const ReadScope& scope, Model* model,
            std::vector<std::string>* notes, std::string* error) {
  Assimp::Importer importer;
  auto* io = new SafeIoSystem(scope);
  importer.SetIOHandler(io);  // every file through the safe reader; the importer owns it
  std::string ext = LowerExtension(path);
  if (!ext.empty() && !importer.IsExtensionSupported(ext)) {
    *error = path + ": unsupported file type " + ext + " (not a model format that assimp reads)";
    return false;
  }
  // Points and lines stay in the scene and are skipped, so that a model
  // made of nothing else gets a clear message.
  const aiScene* scene = importer.ReadFile(
      path, aiProcess_Triangulate | aiProcess_ValidateDataStructure | aiProcess_TransformUVCoords);
  if (!scene || !scene->mRootNode) {
    *error = ImportFailure(path, ext, importer.GetErrorString(), io->refusals);
    return false;
  }
  *model = Model();
  DeclaredUp(scene, ext, model);
  std::vector<unsigned> uvChannel;
  ReadMaterials(scene, scope, options.withPictures, model, &uvChannel);
  Collect(scene, uvChannel, model);
  // Files that are there but could not be read (a FIFO, a dangling link,
  // one outside the model's folder, no descriptor left); importers also
  // look for optional files that are simply not there.
  for (const Refusal& refusal : io->refusals)
    if (!refusal.missing) notes->push_back(refusal.text + "; the model is read without it");
  return true;
}

}  // namespace

bool ReadModel(const std::string& path, const ReadOptions& options, Model* model,
               std::vector<std::string>* notes, std::string* error) {
  if (!CheckInputFile(path, error)) return false;
  ReadScope scope;
  if (!ModelScope(path, options.allowOutside, &scope, error)) return false;
  if (std::string problem = OutOfScope(scope, path); !problem.empty()) {
    *error = path + ": " + problem;
    return false;
  }
  bool ok = false;
  auto work = [&] {
    try {
      ok = Import(path, options, scope, model, notes, error);
    } catch (const std::bad_alloc&) {
      *error = path + ": out of memory";
    } catch (const std::length_error&) {
      *error = path + ": out of memory";
    } catch (const std::exception& e) {
      *error = path + ": " + e.what();
    }
  };
  std::string refusal;
  if (!RunOnImportStack(work, options.tool, path, &refusal)) {
    *error = refusal;
    return false;
  }
  return ok;
}
