// Window classes, windows and the default window procedure.
#include <string.h>

#include <algorithm>

#include "win32/src/display.h"
#include "win32/src/frame_metrics.h"
#include "win32/src/window_table.h"

using namespace win32;

namespace {

// Class names and titles may be given as atoms (small integers in place of
// a pointer), which have no text to read.
bool isAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// The class an atom or a name stands for.
WindowClass* classNamed(LPCSTR name) {
    if (name == NULL) return NULL;
    if (isAtom(name)) {
        size_t index = reinterpret_cast<uintptr_t>(name);
        if (index < 0xC000 || index - 0xC000 >= windowClasses().size()) return NULL;
        return &windowClasses()[index - 0xC000];
    }
    return findClass(name);
}

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == NULL || windowClass->lpfnWndProc == NULL ||
        windowClass->lpszClassName == NULL || isAtom(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == '\0') {
        return 0;
    }
    std::lock_guard<std::mutex> hold(tableLock());
    // A class registered twice keeps its first registration.
    if (findClass(windowClass->lpszClassName) != NULL) return 0;
    if (windowClasses().size() >= 0x4000) return 0;
    WindowClass record;
    record.name = windowClass->lpszClassName;
    record.instance = windowClass->hInstance;
    record.style = windowClass->style;
    record.procedure = windowClass->lpfnWndProc;
    windowClasses().push_back(record);
    return static_cast<ATOM>(0xC000 + windowClasses().size() - 1);
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    HWND handle = NULL;
    {
        std::lock_guard<std::mutex> hold(tableLock());
        WindowClass* windowClass = classNamed(className);
        if (windowClass == NULL) return NULL;
        Window* window = newWindow(&handle);
        window->alive = true;
        window->title = windowName != NULL && !isAtom(windowName) ? windowName : "";
        window->style = style;
        window->x = x;
        window->y = y;
        window->width = std::max(0, width);
        window->height = std::max(0, height);
        FrameInsets insets = frameInsets(style);
        window->clientX = x + insets.left;
        window->clientY = y + insets.top;
        window->clientWidth = std::max(0, window->width - insets.left - insets.right);
        window->clientHeight = std::max(0, window->height - insets.top - insets.bottom);
        window->visible = (style & WS_VISIBLE) != 0;
        window->procedure = windowClass->procedure;
        window->queue = &currentQueue();
        openDisplayWindow(*window);
    }
    // A procedure that answers WM_CREATE with -1 refuses the window.
    if (sendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(handle);
        return NULL;
    }
    return handle;
}

BOOL WINAPI ShowWindow(HWND handle, int command) {
    std::lock_guard<std::mutex> hold(tableLock());
    Window* window = liveWindow(handle);
    if (window == NULL) return FALSE;
    bool wasVisible = window->visible;
    window->visible = command != SW_HIDE;
    if (window->visible != wasVisible) showDisplayWindow(*window, window->visible);
    return wasVisible ? TRUE : FALSE;
}

// Painting happens when a frame is presented; there is nothing to bring up
// to date beforehand.
BOOL WINAPI UpdateWindow(HWND handle) {
    std::lock_guard<std::mutex> hold(tableLock());
    return liveWindow(handle) != NULL ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND handle) {
    HWND previous = NULL;
    {
        std::lock_guard<std::mutex> hold(tableLock());
        MessageQueue& queue = currentQueue();
        Window* window = NULL;
        if (handle != NULL) {
            window = liveWindow(handle);
            // Only a live window of the calling thread can take the focus.
            if (window == NULL || window->queue != &queue) return NULL;
        }
        previous = queue.focus;
        if (previous == handle) return previous;
        queue.focus = handle;
        if (window != NULL) focusDisplayWindow(*window);
    }
    if (previous != NULL) sendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
    if (handle != NULL) sendMessage(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

BOOL WINAPI DestroyWindow(HWND handle) {
    {
        std::lock_guard<std::mutex> hold(tableLock());
        Window* window = liveWindow(handle);
        // Only the owning thread destroys a window, and only once.
        if (window == NULL || window->destroying || window->queue != &currentQueue()) return FALSE;
        window->destroying = true;
    }
    // The procedure sees WM_DESTROY while the window still exists.
    sendMessage(handle, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> hold(tableLock());
    Window* window = liveWindow(handle);
    if (window == NULL) return TRUE;
    closeDisplayWindow(*window);
    window->alive = false;
    window->keptFrame.clear();
    window->keptFrame.shrink_to_fit();
    MessageQueue& queue = *window->queue;
    if (queue.focus == handle) queue.focus = NULL;
    // Messages still waiting for the window go with it.
    std::deque<MSG>& messages = queue.messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [handle](const MSG& msg) { return msg.hwnd == handle; }),
                   messages.end());
    return TRUE;
}

BOOL WINAPI IsWindow(HWND handle) {
    std::lock_guard<std::mutex> hold(tableLock());
    return liveWindow(handle) != NULL ? TRUE : FALSE;
}

BOOL WINAPI GetClientRect(HWND handle, RECT* rect) {
    if (rect == NULL) return FALSE;
    std::lock_guard<std::mutex> hold(tableLock());
    Window* window = liveWindow(handle);
    if (window == NULL) return FALSE;
    rect->left = 0;
    rect->top = 0;
    rect->right = window->clientWidth;
    rect->bottom = window->clientHeight;
    return TRUE;
}

// The default procedure acts only on a close request, by destroying the
// window; it posts no quit message, so the program goes on.
LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) DestroyWindow(handle);
    return 0;
}

}  // extern "C"
