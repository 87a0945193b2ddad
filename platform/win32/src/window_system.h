// What the rest of the platform layer (the device's Present) needs from the
// window system. Not visible to the system's own code.
#ifndef VELMORA_PLATFORM_WIN32_WINDOW_SYSTEM_H
#define VELMORA_PLATFORM_WIN32_WINDOW_SYSTEM_H

#include <stdint.h>

#include "windows.h"

namespace win32 {

// The size of a window's client area; false when the handle is not a live
// window (null, never created, or destroyed by a close).
bool clientSize(HWND window, int* width, int* height);

// Shows a 32-bit image (bytes blue, green, red, alpha per pixel, rows pitch
// bytes apart) in the window's client area, scaled or cropped as needed.
// Without a display the frame is only kept in memory. A window that has been
// destroyed ignores the call.
void presentFrame(HWND window, const void* pixels, int width, int height, int pitch);

// True when the process runs without a display (no DISPLAY or WAYLAND_DISPLAY,
// or the video system would not start).
bool isHeadless();

}  // namespace win32

#endif  // VELMORA_PLATFORM_WIN32_WINDOW_SYSTEM_H
