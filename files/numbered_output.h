// A folder of numbered frames: PREFIX00000EXT, PREFIX00001EXT, ... (the
// viewer's --dump DIR writes frame-00000.raw, ...), one file for each frame
// of a run, written through the one writer (files/output.h).
//
// Opening makes the folder ready before the run: made if missing, with the
// folders above it (registered for the signal-time clean-up while it is
// prepared, and removed again when the preparation fails), a folder where a
// new file can be written, and without frames of an earlier run, which are
// removed when force is given and refused otherwise, so that no stale frame
// of a longer run stays beside the new ones. Once open, the folder stays
// whatever the run does.
//
// Each frame is a temporary renamed into place, so a failure leaves no part
// of one; frames are not synced one by one, the commit syncs the folder
// once. Messages are "PATH: reason", PATH as the caller gave it.
#pragma once

#include <cstddef>

#include "files/output.h"

constexpr int NUMBERED_DIGITS = 5;  // 00000 .. 99999; later frames take more digits

// Fixed-size, so that writing a frame never allocates.
struct NumberedOutput {
  char folder[OUTPUT_PATH_SIZE] = {};  // as the caller gave it
  const char* prefix = "";             // before the number ("frame-"); the caller's, static
  const char* extension = "";          // after it, with its dot (".raw"); the caller's, static
  long next = 0;                       // number of the next frame
  OutputFile file{};                   // the frame being written
};

// Makes folder (relative to the output base) ready for frames named
// prefix, digits, extension. False with the reason: "PATH: cannot create
// folder: ...", "PATH: not a folder", "PATH: cannot read folder: ...",
// "PATH: holds N frames of an earlier run; --force removes them first",
// "PATH/NAME: cannot remove: ...", or why a frame cannot be written there.
bool OpenNumberedOutput(NumberedOutput* out, const char* folder, const char* prefix, const char* extension,
                        bool force, char* error, size_t errorSize);
// Opens the next frame's file: write it with WriteOutput, or an encoder
// with WriteOutputSink, on &out->file, then EndNumberedFrame.
bool BeginNumberedFrame(NumberedOutput* out, char* error, size_t errorSize);
// Closes the frame's file and renames it into place.
bool EndNumberedFrame(NumberedOutput* out, char* error, size_t errorSize);
// Begin, write size bytes, end.
bool WriteNumberedFrame(NumberedOutput* out, const void* data, size_t size, char* error, size_t errorSize);
// After the run: syncs the folder, so the names of the frames are on disk.
bool CommitNumberedOutput(NumberedOutput* out, char* error, size_t errorSize);
// Drops the frame being written (if any); safe at any time.
void AbandonNumberedOutput(NumberedOutput* out);
