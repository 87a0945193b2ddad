// Writing captured images for people and comparison tools.
#ifndef VELMORA_TOOLS_CAPTURE_IMAGEWRITING_H
#define VELMORA_TOOLS_CAPTURE_IMAGEWRITING_H

#include "tools/capture/SurfaceCapture.h"

// An 8-bit RGB PNG of A8R8G8B8 colours (alpha dropped). False on failure.
bool writePng(const char* fileName, const CapturedImage& image);

// An 8-bit binary PGM of the low byte of each pixel, top row first.
bool writePgm(const char* fileName, const CapturedImage& image);

// Reads an 8-bit RGB or RGBA PNG into A8R8G8B8 colours (alpha 255 for RGB).
bool readPng(const char* fileName, CapturedImage* image);

#endif  // VELMORA_TOOLS_CAPTURE_IMAGEWRITING_H
