// The sort pass: the listed polygons' sort entries (tables.h) gathered and
// ordered far to near, on one thread or, for long lists, on all of them,
// then also binned by band. Internal to render/; see entry_sort.cpp for
// what it must equal.
#pragma once

// Gathers the chunks' entries into one list at the front of tables.entries
// and orders it ascending, which is far to near with equal keys in scene
// order. On several threads, long lists are also binned into the bands
// plan holds (plan.binned). Returns the number of entries.
int SortEntries();
