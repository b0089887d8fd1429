// All-or-nothing file output for the tools: every file is first written
// under a temporary name in its own directory and only renamed to its final
// name once every file of the set has been written, so a failed run leaves
// no half-finished or partial output behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StagedFile {
  std::string finalPath;
  std::string tempPath;
};

struct OutputSet {
  std::vector<StagedFile> files;
};

// Writes size bytes to a fresh temporary file beside path and adds it to the
// set. On failure returns false with "path: reason" in *error.
bool StageFile(OutputSet* set, const std::string& path, const void* data, size_t size, std::string* error);

// Reserves a temporary name beside path for a file that another writer
// creates (the caller writes it, then it is renamed with the rest). Returns
// the temporary name, or an empty string with *error set.
std::string StageExternal(OutputSet* set, const std::string& path, std::string* error);

// Renames every staged file to its final name. On failure the files not yet
// renamed are removed and false is returned with the reason.
bool CommitOutput(OutputSet* set, std::string* error);

// Removes every staged temporary file (after a failure).
void DiscardOutput(OutputSet* set);

// One file on its own: stage, then commit.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error);

// Reads a whole file. On failure returns false with the system's reason.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data, std::string* error);
