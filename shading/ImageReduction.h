// Image reductions used to fill the mip levels of the colour and normal
// textures. All of them work in place on one image buffer: the results are
// written from its start and never overtake an input still to be read.
#ifndef VELMORA_SHADING_IMAGEREDUCTION_H
#define VELMORA_SHADING_IMAGEREDUCTION_H

// Halves a 32-bit image (A8R8G8B8, rows top to bottom) with a 2 × 2 box
// filter: every channel of an output pixel is the sum of its four inputs
// divided by 4, rounded down. Output (c, r) reads input columns 2c, 2c + 1
// of rows 2r, 2r + 1, so an odd last column or row is dropped. The
// (width / 2) × (height / 2) result is written from the start of the
// buffer; when either half is 0 nothing changes.
void downsampleArgb(unsigned int* pixels, int width, int height);

// The same reduction on two-byte texels of two signed 8-bit channels (V8U8);
// each output channel is the sum of four shifted right by 2 with sign, that
// is rounded towards minus infinity.
void downsampleUv(void* texels, int width, int height);

// Replaces a height image (the blue channel of each 32-bit pixel) by V8U8
// normal texels of the same size, written from the start of the buffer. The
// normal at (x, y) is (h(x, y) − h(x − 1, y), h(x, y + 1) − h(x − 1, y),
// scale) normalised, with U = x · 127.5 and V = y · 127.5 truncated; the
// image wraps at its right and bottom edges.
void heightToNormals(unsigned int* pixels, int width, int height, float scale);

// The image of the next mip level, of max(1, width / 2) × max(1, height / 2)
// texels: downsampleArgb (or downsampleUv) while both sides are at least 2;
// after that, pairs along the longer side are averaged (sum of two divided
// by 2, rounded down), so that every level of a non-square texture gets
// texels. A 1 × 1 image stays as it is.
void nextMipLevelArgb(unsigned int* pixels, int width, int height);
void nextMipLevelUv(void* texels, int width, int height);

#endif  // VELMORA_SHADING_IMAGEREDUCTION_H
