// How much of a window's outer rectangle its frame and caption take, from
// its styles. The figures are those of a desktop at 96 dots per inch: a
// sizing frame of 8 pixels on every side and a 23-pixel caption, so that a
// 640 x 480 overlapped window has a 624 x 441 client area.
#ifndef VELMORA_PLATFORM_WIN32_FRAME_METRICS_H
#define VELMORA_PLATFORM_WIN32_FRAME_METRICS_H

#include "windows.h"

namespace win32 {

struct FrameInsets {
    int left;
    int top;
    int right;
    int bottom;
};

FrameInsets frameInsets(DWORD style);

}  // namespace win32

#endif  // VELMORA_PLATFORM_WIN32_FRAME_METRICS_H
