// The band pass: the sorted list drawn into the back buffer in row bands,
// one per frame thread. Internal to render/; see bands.cpp for what it must
// equal.
#pragma once

// Splits the window's rows into plan's bands, of about equal work for the
// polygons just listed (threads: the count the frame runs on). Only the
// split depends on this estimate, never a pixel.
void SplitBands(int threads);

// Draws the plan.listed sorted polygons into backBuffer, band by band over
// the frame threads.
void DrawBands();
