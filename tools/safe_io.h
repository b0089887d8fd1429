// The importer's file access through the safe input reader: every file
// assimp opens for a model (the model itself, its MTL, .bin and picture
// files) is opened with OpenInputFile, so only regular files are read and a
// FIFO or a device named by a model never blocks the import.
#pragma once

#include <assimp/IOSystem.hpp>
#include <string>
#include <vector>

// Given to Assimp::Importer::SetIOHandler (the importer then owns it).
// Writing is refused. Every file refused is kept in refusals as
// "PATH: reason", in the order assimp asked for them.
class SafeIoSystem : public Assimp::IOSystem {
 public:
  bool Exists(const char* path) const override;
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
  void Close(Assimp::IOStream* stream) override;

  std::vector<std::string> refusals;
};

// The checks the reader makes, on path alone: false with "PATH: reason"
// when it is missing, unreadable or not a regular file.
bool CheckInputFile(const std::string& path, std::string* error);
