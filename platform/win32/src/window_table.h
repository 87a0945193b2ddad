// The window system's own records: registered classes, windows and the
// per-thread message queues, kept in one table behind one lock.
#ifndef VELMORA_PLATFORM_WIN32_WINDOW_TABLE_H
#define VELMORA_PLATFORM_WIN32_WINDOW_TABLE_H

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"

struct SDL_Window;

namespace win32 {

// The messages waiting for one thread, in the order they were posted, and
// the quit request that PostQuitMessage leaves for it.
struct MessageQueue {
    std::deque<MSG> messages;
    bool quitPosted = false;
    int quitCode = 0;
    HWND focus = NULL;
};

struct WindowClass {
    std::string name;
    HINSTANCE instance = NULL;
    UINT style = 0;
    WNDPROC procedure = NULL;
};

struct Window {
    bool alive = false;
    bool destroying = false;
    std::string title;
    DWORD style = 0;
    // Outer rectangle (frame and caption included), and the client area's
    // position on the screen and size.
    int x = 0, y = 0, width = 0, height = 0;
    int clientX = 0, clientY = 0, clientWidth = 0, clientHeight = 0;
    bool visible = false;
    WNDPROC procedure = NULL;
    MessageQueue* queue = NULL;
    // The on-screen window; null without a display.
    SDL_Window* sdlWindow = NULL;
    unsigned sdlId = 0;
    // Without a display, the last frame presented, kept as 32-bit pixels.
    std::vector<uint32_t> keptFrame;
    int keptWidth = 0, keptHeight = 0;
};

// The one lock that guards every record below; the functions that take or
// return records expect the caller to hold it. It is never held while a
// window procedure runs, since a procedure may call back into the system.
std::mutex& tableLock();

// The registered classes; names compare without regard to case.
std::vector<WindowClass>& windowClasses();
WindowClass* findClass(const char* name);

// Windows live at stable addresses; a handle is the window's index plus one,
// so any handle value can be checked without being dereferenced.
Window* newWindow(HWND* handle);
// The window behind a handle, or null when the handle names no live window.
Window* liveWindow(HWND handle);
// The live window shown as the given SDL window, with its handle.
Window* windowForSdlId(unsigned sdlId, HWND* handle);
// The calling thread's queue, created on first use.
MessageQueue& currentQueue();

// Places a message at the end of a window's queue.
void postToWindow(Window& window, HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Calls a window's procedure at once, as SendMessage does; 0 for a dead
// handle. The caller must not hold the lock.
LRESULT sendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win32

#endif  // VELMORA_PLATFORM_WIN32_WINDOW_TABLE_H
