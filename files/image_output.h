// Image files through the one writer: the PNG and GIF encoders of formats/
// with a sink that is an output file, so no half-written file is left.
#pragma once

#include <cstdint>

struct GifAnimation;
struct OutputFile;

// Encodes a PNG (EncodeIndexedPng) into path. On failure returns false
// with "path: reason".
bool WriteIndexedPng(const char* path, const uint8_t* pixels, int width, int height, const uint8_t* levels6,
                     char* error, int errorSize);

// Ends the animation and writes it to out, an output opened by OpenOutput
// (files/output.h), which it closes with a sync and places; frees gif. On
// failure out is discarded (the old file stays) and false is returned with
// "path: reason"; an animation with no frame is such a failure.
bool GifFinishOutput(GifAnimation* gif, OutputFile* out, char* error, int errorSize);

// Opens an output for path, then GifFinishOutput.
bool GifFinish(GifAnimation* gif, const char* path, char* error, int errorSize);
