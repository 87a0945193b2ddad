// The per-thread message queue: messages posted by the window system (from
// display events and TranslateMessage) and the quit request, retrieved with
// PeekMessageA and GetMessageA and handed to window procedures by
// DispatchMessageA.
#include <SDL.h>

#include "win32/src/display.h"
#include "win32/src/keys.h"
#include "win32/src/window_table.h"

using namespace win32;

namespace {

// The window filter value that asks for thread messages only.
HWND const threadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

bool inRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

bool matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window == threadMessagesOnly) {
        if (msg.hwnd != NULL) return false;
    } else if (window != NULL && msg.hwnd != window) {
        return false;
    }
    return inRange(msg.message, filterMin, filterMax);
}

// A filter naming a window that is not a live window of this thread.
bool badFilter(HWND window, const MessageQueue& queue) {
    if (window == NULL || window == threadMessagesOnly) return false;
    Window* record = liveWindow(window);
    return record == NULL || record->queue != &queue;
}

enum class Found { message, none, badFilter };

// Takes the first waiting message that passes the filter; the quit request
// comes only once no other message waits, whatever the window filter.
Found takeMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    pumpDisplayEvents();
    std::lock_guard<std::mutex> hold(tableLock());
    MessageQueue& queue = currentQueue();
    if (badFilter(window, queue)) return Found::badFilter;
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!matches(*it, window, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove) queue.messages.erase(it);
        return Found::message;
    }
    if (queue.quitPosted && inRange(WM_QUIT, filterMin, filterMax)) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(queue.quitCode);
        msg->time = GetTickCount();
        if (remove) queue.quitPosted = false;
        return Found::message;
    }
    return Found::none;
}

}  // namespace

extern "C" {

BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (msg == NULL) return FALSE;
    Found found = takeMessage(msg, window, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0);
    return found == Found::message ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (msg == NULL) return -1;
    for (;;) {
        switch (takeMessage(msg, window, filterMin, filterMax, true)) {
            case Found::message:
                return msg->message == WM_QUIT ? FALSE : TRUE;
            case Found::badFilter:
                return -1;
            case Found::none:
                waitForDisplayEvent(10);
                break;
        }
    }
}

// Key presses that type a character also post WM_CHAR, as on Windows.
BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (msg == NULL || (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        SDL_Keymod modifiers = isHeadless() ? KMOD_NONE : SDL_GetModState();
        bool shifted = ((modifiers & KMOD_SHIFT) != 0) != ((modifiers & KMOD_CAPS) != 0);
        int character = characterFromVirtualKey(static_cast<int>(msg->wParam), shifted);
        std::lock_guard<std::mutex> hold(tableLock());
        Window* window = liveWindow(msg->hwnd);
        if (character != 0 && window != NULL) {
            postToWindow(*window, msg->hwnd, WM_CHAR, static_cast<WPARAM>(character), msg->lParam);
        }
    }
    return TRUE;
}

// Thread messages and messages for windows that no longer exist go nowhere.
LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (msg == NULL || msg->hwnd == NULL) return 0;
    return sendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> hold(tableLock());
    MessageQueue& queue = currentQueue();
    queue.quitPosted = true;
    queue.quitCode = exitCode;
}

}  // extern "C"
