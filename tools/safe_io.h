// The importer's file access through the safe input reader: every file
// assimp opens for a model (the model itself, its MTL, .bin and picture
// files) is opened with OpenInputFile, so only regular files are read and a
// FIFO or a device named by a model never blocks the import.
//
// A model reads only inside its scope: the model's own folder and the
// folders below it (symbolic links followed to where they lead), or with
// --allow-outside any folder; never /proc, /sys or /dev. A model downloaded
// from anywhere thus cannot pull a private file into a world.
#pragma once

#include <assimp/IOSystem.hpp>
#include <string>
#include <vector>

// Where the files a model names may be read from.
struct ReadScope {
  std::string model;  // the model's own path as given: read wherever it leads but for the system folders
  std::string root;   // the model's folder, resolved (no link, no "..", no trailing '/')
  bool allowOutside = false;  // any folder but /proc, /sys and /dev
};

// The scope of the model at modelPath. False with "PATH: reason" when its
// folder cannot be resolved.
bool ModelScope(const std::string& modelPath, bool allowOutside, ReadScope* scope, std::string* error);

// Empty when path (relative to the current folder) may be read in scope;
// otherwise why not, e.g. "lies outside the model's folder; --allow-outside
// reads it". A path that does not resolve is judged by its words.
std::string OutOfScope(const ReadScope& scope, const std::string& path);

// Opens path for reading in scope with OpenInputFile: the descriptor, or
// -1 with "PATH: reason". The file actually opened is checked again, so a
// link changed in between leads nowhere else.
int OpenInScope(const ReadScope& scope, const std::string& path, uint64_t* size, std::string* error);

// Reads a whole file in scope; false with "PATH: reason".
bool ReadInScope(const ReadScope& scope, const std::string& path, std::vector<uint8_t>* bytes,
                 std::string* error);

// A file the importer asked for and did not get.
struct Refusal {
  std::string text;  // "PATH: reason"
  bool missing;      // nothing at all has the name (the importers look for optional files)
};

// Given to Assimp::Importer::SetIOHandler (the importer then owns it).
// Writing is refused. Every file refused is kept in refusals once, in the
// order assimp asked for them.
class SafeIoSystem : public Assimp::IOSystem {
 public:
  explicit SafeIoSystem(const ReadScope& scope) : scope_(scope) {}
  bool Exists(const char* path) const override;
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
  void Close(Assimp::IOStream* stream) override;

  std::vector<Refusal> refusals;

 private:
  ReadScope scope_;
};

// The checks the reader makes, on path alone: false with "PATH: reason"
// when it is missing, unreadable or not a regular file.
bool CheckInputFile(const std::string& path, std::string* error);
