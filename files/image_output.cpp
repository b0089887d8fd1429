/*
 * Runs an encoder into an output file, then closes it with a sync and gives it its final name. An
 * encoder's own failure is discarded and reported here; a failed write is left to CloseOutput,
 * which does both.
 */
#include "files/image_output.h"

#include <cstdio>

#include "files/output.h"
#include "formats/gif_write.h"
#include "formats/png_write.h"

bool WriteIndexedPng(const char* path, const uint8_t* pixels, int width, int height, const uint8_t* levels6,
                     char* error, int errorSize) {
  static OutputFile out;  // 12 KiB: kept off the stack
  const size_t size = static_cast<size_t>(errorSize);
  if (!OpenOutput(&out, path, OUTPUT_DEFAULT, error, size)) return false;
  // With writeErrno set, as on a full disk, control falls through so that CloseOutput reports the
  // system's reason instead of this general one.
  if (!EncodeIndexedPng(WriteOutputSink, &out, pixels, width, height, levels6) && out.writeErrno == 0) {
    DiscardOutput(&out);
    std::snprintf(error, size, "%s: cannot encode the PNG", path);
    return false;
  }
  return CloseOutput(&out, OutputSync::File, error, size) && PlaceOutput(&out, error, size);
}

bool GifFinishOutput(GifAnimation* gif, OutputFile* out, char* error, int errorSize) {
  const size_t size = static_cast<size_t>(errorSize);
  char reason[256];
  // A refused write is remembered by the output and reported as it closes.
  if (!GifEnd(gif, WriteOutputSink, out, reason, sizeof reason) && out->writeErrno == 0) {
    DiscardOutput(out);
    std::snprintf(error, size, "%s: %s", out->path, reason);
    return false;
  }
  return CloseOutput(out, OutputSync::File, error, size) && PlaceOutput(out, error, size);
}

bool GifFinish(GifAnimation* gif, const char* path, char* error, int errorSize) {
  OutputFile out;
  if (!OpenOutput(&out, path, OUTPUT_DEFAULT, error, static_cast<size_t>(errorSize))) {
    // GifFinishOutput is not reached on this path, so gif is released here.
    GifDiscard(gif);
    return false;
  }
  return GifFinishOutput(gif, &out, error, errorSize);
}
