// The listing pass: clipping, projection of clip corners, culling and depth
// keys of every polygon of the frame's polygon chunks, over the frame
// threads, into draw records and sort entries (tables.h). Internal to
// render/; see listing.cpp for what it must equal.
#pragma once

// Lists the polygons of plan's polygon chunks: tables.chunkListed, and each
// chunk's records and entries from its base.
void RunListPass();
