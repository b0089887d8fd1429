// The band pass: the sorted list drawn into the back buffer in row bands,
// one per frame thread. Internal to render/; see bands.cpp for what it must
// equal.
#pragma once

// Splits the window's rows into threads bands and draws plan.listed sorted
// polygons into backBuffer, each thread its band.
void DrawBands(int threads);
