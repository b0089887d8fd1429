// The picture of a thumbnail: a 320x200 frame of palette indices as the
// window shows it (4:3, each pixel 1.2 times as high as wide), resampled to
// the thumbnail's size by area averaging in linear light, with the frame's
// background transparent.
#pragma once

#include <cstdint>

// Width and height of the thumbnail whose longer side is size pixels: the
// 4:3 picture, size by round(size * 3 / 4), at least 1 high.
int ThumbnailWidth(int size);
int ThumbnailHeight(int size);

// Makes width x height straight RGBA pixels (row-major, top row first) of
// frame (320 x 200 palette indices), coloured by levels6 (768 6-bit levels,
// widened as the PNG writer widens them); pixels of index clearIndex (the
// background the frame was cleared to) are transparent. Each thumbnail
// pixel averages the frame area under it, weighted by how much of each
// frame pixel it covers; colours are averaged premultiplied, so the
// background never darkens an edge.
void MakeThumbnail(const uint8_t* frame, const uint8_t* levels6, int clearIndex, int width, int height,
                   uint8_t* rgba);
