/*
 * Keeps windows and message queues in tables that only grow, each record allocated separately so
 * that pointers to it survive later insertions. Posting appends to the queue of the window's
 * owner, while sending looks up the procedure and calls it directly on the calling thread.
 */
#include "win32/src/window_table.h"

#include <strings.h>

#include <memory>

namespace win32 {

namespace {

std::vector<std::unique_ptr<Window>>& windows() {
    static std::vector<std::unique_ptr<Window>> table;
    return table;
}

std::vector<std::unique_ptr<MessageQueue>>& queues() {
    static std::vector<std::unique_ptr<MessageQueue>> table;
    return table;
}

}  // namespace

std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}

std::vector<WindowClass>& windowClasses() {
    static std::vector<WindowClass> classes;
    return classes;
}

// The result points into a vector of values, so registering another class can invalidate it; use
// it before releasing the lock.
WindowClass* findClass(const char* name) {
    for (WindowClass& windowClass : windowClasses()) {
        if (strcasecmp(windowClass.name.c_str(), name) == 0) return &windowClass;
    }
    return NULL;
}

Window* newWindow(HWND* handle) {
    // Slots are not reused, so the handle of a destroyed window never comes to name a newer one.
    windows().push_back(std::make_unique<Window>());
    *handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(windows().size()));
    return windows().back().get();
}

Window* liveWindow(HWND handle) {
    uintptr_t index = reinterpret_cast<uintptr_t>(handle);
    if (index == 0 || index > windows().size()) return NULL;
    Window* window = windows()[index - 1].get();
    return window->alive ? window : NULL;
}

Window* windowForSdlId(unsigned sdlId, HWND* handle) {
    for (size_t i = 0; i < windows().size(); ++i) {
        Window* window = windows()[i].get();
        if (window->alive && window->sdlWindow != NULL && window->sdlId == sdlId) {
            *handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(i + 1));
            return window;
        }
    }
    return NULL;
}

MessageQueue& currentQueue() {
    // Each thread finds its own queue once; the records outlive the threads.
    thread_local MessageQueue* queue = NULL;
    // Creating the queue changes the shared table, so even a thread's first call needs the lock.
    if (queue == NULL) {
        queues().push_back(std::make_unique<MessageQueue>());
        queue = queues().back().get();
    }
    return *queue;
}

void postToWindow(Window& window, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg = {};
    msg.hwnd = handle;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    window.queue->messages.push_back(msg);
}

LRESULT sendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = NULL;
    {
        std::lock_guard<std::mutex> hold(tableLock());
        Window* window = liveWindow(handle);
        if (window == NULL) return 0;
        // Copied out so that the call below needs neither the record nor the lock, which a thread
        // cannot take twice.
        procedure = window->procedure;
    }
    return procedure(handle, message, wParam, lParam);
}

}  // namespace win32
