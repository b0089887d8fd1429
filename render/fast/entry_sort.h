// The sort pass: the listed polygons' sort entries (tables.h) gathered and
// ordered far to near, on one thread or, for long lists, on all of them.
// Internal to render/; see entry_sort.cpp for what it must equal.
#pragma once

#include "video/framebuffer.h"

// The high-byte counts of polygon chunk c's entries, just listed; the
// listing pass calls it for every chunk when plan.countBytes is set.
void CountChunkBytes(int c);

// Gathers the chunks' entries into one list at the front of tables.entries
// and orders it ascending, which is far to near with equal keys in scene
// order. Returns the number of entries.
int SortEntries();

// The rows the plan.listed sorted polygons can draw, inside the clip
// window: starts[y] polygons start in row y, and the running sum of
// crossing up to y is the number that cross it. threads: the count the
// frame runs on.
void CountListRows(int threads, int starts[FRAME_HEIGHT + 1], int crossing[FRAME_HEIGHT + 1]);
