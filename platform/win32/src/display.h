// The display behind the windows: SDL video when there is a display, nothing
// at all when there is none.
#ifndef VELMORA_PLATFORM_WIN32_DISPLAY_H
#define VELMORA_PLATFORM_WIN32_DISPLAY_H

#include "win32/src/window_system.h"
#include "win32/src/window_table.h"

namespace win32 {

// Gives the window its on-screen counterpart at its client position and
// size; without a display, or when SDL refuses, the window stays in memory.
void openDisplayWindow(Window& window);
void closeDisplayWindow(Window& window);
void showDisplayWindow(Window& window, bool show);
void focusDisplayWindow(Window& window);

// Moves the display's waiting events into the owners' message queues as
// window messages. The caller must not hold the table lock.
void pumpDisplayEvents();

// Waits up to the given time for a display event; without a display it
// just sleeps.
void waitForDisplayEvent(int milliseconds);

// Without a display: a copy of the last frame presented to the window, as
// 32-bit pixels row after row; false when none was presented.
bool keptFrame(HWND handle, std::vector<uint32_t>* pixels, int* width, int* height);

}  // namespace win32

#endif  // VELMORA_PLATFORM_WIN32_DISPLAY_H
