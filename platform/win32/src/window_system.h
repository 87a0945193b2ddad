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

// Where the rows of a frame go when the caller copies them itself, in parts
// and on any threads: columns 32-bit pixels of each of the first rows rows,
// rows pitch bytes apart, the frame cropped to the window as presentFrame
// crops it.
struct PresentTarget {
    uint8_t* pixels = NULL;
    int pitch = 0;
    int columns = 0, rows = 0;
};

// Starts presenting a frame of width x height pixels that the caller copies
// into *target, and holds the window system until endPresent shows it.
// False, holding nothing, when the window is not live or takes frames only
// through presentFrame (a window surface of another pixel format).
bool beginPresent(HWND window, int width, int height, PresentTarget* target);
// Shows the frame copied into the target of the last beginPresent that
// returned true, and lets go of the window system.
void endPresent(HWND window, const PresentTarget& target);

// True when the process runs without a display (no DISPLAY or WAYLAND_DISPLAY,
// or the video system would not start).
bool isHeadless();

}  // namespace win32

#endif  // VELMORA_PLATFORM_WIN32_WINDOW_SYSTEM_H
