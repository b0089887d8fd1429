// The file extensions of the model formats makeworld's importer reads, in
// lower case with their dot: a path given to the viewer that does not exist
// but ends in one of them is taken for a missing model, not a missing world
// folder. The list is the importer library's own (a test keeps it so).
#pragma once

#include <cstring>

inline constexpr const char* MODEL_EXTENSIONS[] = {
    ".3d",   ".3ds",   ".3mf", ".ac",      ".ac3d",      ".acc",     ".amf",  ".ase",     ".ask",  ".assbin",
    ".b3d",  ".blend", ".bsp", ".bvh",     ".cob",       ".csm",     ".dae",  ".dxf",     ".enff", ".fbx",
    ".glb",  ".gltf",  ".hmp", ".ifc",     ".ifczip",    ".iqm",     ".irr",  ".irrmesh", ".lwo",  ".lws",
    ".lxo",  ".md2",   ".md3", ".md5anim", ".md5camera", ".md5mesh", ".mdc",  ".mdl",     ".mesh", ".mot",
    ".ms3d", ".ndo",   ".nff", ".obj",     ".off",       ".ogex",    ".pk3",  ".ply",     ".pmx",  ".prj",
    ".q3o",  ".q3s",   ".raw", ".scn",     ".sib",       ".smd",     ".step", ".stl",     ".stp",  ".ter",
    ".uc",   ".vta",   ".x",   ".x3d",     ".x3db",      ".xgl",     ".xml",  ".zae",     ".zgl",
};

// extension: lower case, with its dot ("" for none).
inline bool IsModelExtension(const char* extension) {
  for (const char* known : MODEL_EXTENSIONS)
    if (std::strcmp(known, extension) == 0) return true;
  return false;
}
