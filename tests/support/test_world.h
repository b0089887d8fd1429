// The small test world of the end-to-end, golden-frame, window and
// robustness tests: a 14-object figure of boxes (body, head, four
// three-segment limbs), a checkered gradient texture and a palette.
// Deterministic: the same bytes every run, since the golden frames are
// rendered from it.
#pragma once

#include <string>

// Writes world.wdb, the 14 object files, bitmap.raw and bitmap.pal into dir
// (created when missing). On failure returns false with "path: reason".
bool WriteTestWorld(const std::string& dir, std::string* error);
