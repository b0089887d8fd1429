// On-screen notices: short lines shown over the presented display for a
// while (a setting changed, a shot saved, the mouse captured, an object
// selected). Anything may post one, before or during the run; the
// application draws the current ones after each frame (app/overlay.h).
// Single-threaded, like the rest of the PC; nothing here allocates.
#pragma once

#include <cstdint>

constexpr int NOTICE_COUNT = 4;            // shown at once; a new one pushes out the oldest
constexpr int NOTICE_BYTES = 160;          // text kept of a notice, NUL included
constexpr int64_t NOTICE_NS = 2000000000;  // how long a notice stays, from when it is first drawn

// Posts a printf-formatted notice, cut to NOTICE_BYTES - 1 bytes. The same
// text as a notice still showing replaces it (its time starts again).
void PostNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The notices to draw at nowNs (ClockNanos), oldest first, into texts;
// returns how many. A notice's time starts with the first call that
// returns it, so one posted while the world loads still gets its seconds.
int CurrentNotices(int64_t nowNs, const char* texts[NOTICE_COUNT]);

// No notices (start of a run, tests).
void ClearNotices();
