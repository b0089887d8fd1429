// The one writer: every file the viewer and the tools write goes through
// here.
//
// A target that is missing or a regular file is written under a unique
// temporary name in its own folder (".NAME.XXXXXX", created with O_EXCL and
// never through a symlink), flushed, synced and checked, and only then
// renamed onto the target, so a reader sees the old file or the new one,
// never a part. A failure removes the temporary and keeps the old target.
// A target that is a symlink is resolved: the file it names is replaced and
// the link stays. An existing target keeps its mode. An existing target that
// is not a regular file (a character device, a FIFO, a socket) is written in
// place, and "/dev/stdout", "/dev/stderr", "/dev/fd/N" and "/proc/self/fd/N"
// are written to the descriptor that is already open. A folder is refused.
//
// Messages are "PATH: reason" with PATH as the caller gave it; the caller
// puts its program name in front.
//
// Its files: output.cpp (one output), output_set.cpp (sets),
// output_paths.cpp (paths, symlinks, temporary names, folders), their
// shared parts in output_internal.h, and web_libc.cpp (what the web C
// library lacks). A folder of numbered frames: numbered_output.h.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/temporaries.h"

// ---- Folders ---------------------------------------------------------------
// Makes the folder path (relative to the output base) if it is missing,
// with its missing parents, and registers what it made, with the signals
// held off in between, so an interrupted run never leaves it behind. *slot
// is the registration, -1 when the folder already existed. False with
// "path: reason" when path is neither made nor an existing folder, or the
// table is full (nothing is left made then).
bool CreateOutputFolder(const char* path, int* slot, char* error, size_t errorSize);
// After a failure: removes the folders CreateOutputFolder made (if it did,
// and they are empty) and forgets them; *slot becomes -1. On success the
// caller only calls ForgetTemporary(*slot).
void RemoveCreatedFolder(const char* path, int* slot);

// ---- One output file ------------------------------------------------------
enum class OutputKind : uint8_t {
  Replace,     // written to temp, renamed onto target
  InPlace,     // existing device, FIFO or socket: opened and written directly
  Descriptor,  // an already open descriptor (/dev/stdout, /dev/fd/N): written, never closed
};

enum OutputFlags : unsigned {
  OUTPUT_DEFAULT = 0,
  // The target is a new name that is claimed with PlaceOutputNew: it is not
  // looked at when opening, the temporary goes into the folder of path.
  OUTPUT_NEW_NAME = 1u << 0,
  // A relative path is taken in the current folder instead of the output
  // base (the viewer's Ctrl+F5 shots go into the world folder).
  OUTPUT_IN_CURRENT_FOLDER = 1u << 1,
};

enum class OutputSync : uint8_t {
  File,      // fsync before the rename: the file is on disk once placed
  Deferred,  // no sync (frame dumps: the caller syncs the folder once at the end)
};

// Fixed-size, so that opening, writing and placing an output never allocates.
struct OutputFile {
  char path[OUTPUT_PATH_SIZE] = {};    // as the caller gave it, for messages
  char target[OUTPUT_PATH_SIZE] = {};  // the file replaced: path with its symlinks resolved
  char temp[OUTPUT_PATH_SIZE] = {};    // temporary beside target (Replace only); "" when none
  OutputKind kind = OutputKind::Replace;
  int base = AT_FDCWD;   // the folder a relative path and temp are taken in
  int fd = -1;           // -1 once closed (Descriptor: the caller's, never closed)
  int slot = -1;         // temporary table slot, -1 if none
  int writeErrno = 0;    // first failed write, 0 if none
  bool existed = false;  // target was a regular file when opened
  bool open = false;     // between OpenOutput and Place/Discard
};

// Opens an output for path. False with "path: reason" when the target is a
// folder, the path is too long, the symlink chain is broken or loops, or the
// temporary cannot be created or registered (MAX_TEMPORARIES in use).
bool OpenOutput(OutputFile* out, const char* path, unsigned flags, char* error, size_t errorSize);
// Appends bytes. A failure is remembered and reported by CloseOutput; returns
// false from the first failure on, so a long writer can stop early.
bool WriteOutput(OutputFile* out, const void* data, size_t size);
// Shape of a byte sink for encoders (PNG, GIF): context is the OutputFile.
bool WriteOutputSink(void* outputFile, const void* data, size_t size);
// Flushes (fsync for OutputSync::File) and closes, and checks that every byte
// was written. On failure the temporary is removed, the output is closed and
// false is returned with "path: reason".
bool CloseOutput(OutputFile* out, OutputSync sync, char* error, size_t errorSize);
// After CloseOutput: renames the temporary onto the target (InPlace and
// Descriptor outputs are already written). On failure removes the temporary.
bool PlaceOutput(OutputFile* out, char* error, size_t errorSize);
// After CloseOutput of an OUTPUT_NEW_NAME output: gives the temporary the name
// name (in the same folder as the path it was opened with) only if that name
// is free. *taken is set and true returned with the temporary kept when the
// name exists, so the caller can try the next name.
bool PlaceOutputNew(OutputFile* out, const char* name, bool* taken, char* error, size_t errorSize);
// Removes the temporary (if any) and closes; safe on an output already done.
void DiscardOutput(OutputFile* out);

// Open, write size bytes, close with fsync and place.
bool WriteOutputFile(const char* path, const void* data, size_t size, char* error, size_t errorSize);

// Syncs folder itself, so that the names of the OutputSync::Deferred outputs
// placed in it are on disk (one call after a run of frame dumps instead of a
// sync per file). False with "folder: reason".
bool SyncOutputFolder(const char* folder, char* error, size_t errorSize);

// ---- Sets of outputs, all or nothing (the tools) ----------------------------
struct StagedOutput {
  OutputFile file;
  std::vector<uint8_t> inPlaceData;  // InPlace/Descriptor: written only at commit
  bool claim = false;                // StageClaimedFile: the name must be free
};

struct OutputSet {
  std::vector<StagedOutput> files;
  bool nameTaken = false;  // the last CommitOutput failed: a claimed name exists
};

// Writes and syncs a temporary for path and adds it to the set; nothing is
// renamed yet. False with "path: reason".
bool StageFile(OutputSet* set, const std::string& path, const void* data, size_t size, std::string* error);
// StageFile for a name the commit claims: a file that must not exist yet.
// CommitOutput renames claimed files first, never over an existing file, so
// of several sets claiming one name exactly one is placed; the others fail
// whole with nameTaken set.
bool StageClaimedFile(OutputSet* set, const std::string& path, const void* data, size_t size,
                      std::string* error);
// Checks every target again, then renames every temporary onto its target
// (the claimed ones first) and writes the in-place ones. If a rename fails part-way, the targets
// already replaced get their old files back (or are removed if they were
// new) and false is returned with the reason; the set is empty afterwards.
bool CommitOutput(OutputSet* set, std::string* error);
// Removes every staged temporary (after a failure).
void DiscardOutput(OutputSet* set);

// One file on its own: stage, then commit.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error);
