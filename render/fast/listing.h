// The listing pass: clipping, projection of clip corners, culling and depth
// keys of every polygon of the frame's polygon chunks, over the frame
// threads, into draw records and sort entries (tables.h). Internal to
// render/; see listing.cpp for what it must equal.
#pragma once

#include "scene/scene.h"
#include "video/framebuffer.h"

// Lists the polygons of plan's polygon chunks: tables.chunkListed, and each
// chunk's records and entries from its base. With plan.countBytes, also
// each chunk's high-byte counts (tables.chunkSlots) and the listed rows.
void RunListPass();

// The listing one thread does inside a task of its own (the paired chunks,
// passes.cpp): BeginListing once per thread and task, then
// ListPolygonChunk for each chunk it takes, which lists polygon chunk i as
// RunListPass does when every corner lies in first..end - 1 and returns
// false (the chunk unlisted) when one does not. Before RunListPass redoes a
// frame's listing, ForgetListedRows drops the rows counted so far.
void BeginListing(int thread);
bool ListPolygonChunk(int thread, int i, const Vertex* first, const Vertex* end);
void ForgetListedRows();

// The rows the listed polygons can draw inside the clip window, counted
// while listing with plan.countBytes: starts[y] polygons start in row y,
// and the running sum of crossing up to y is the number that cross it.
// threads: the count the frame runs on.
void CountListedRows(int threads, int starts[FRAME_HEIGHT + 1], int crossing[FRAME_HEIGHT + 1]);
