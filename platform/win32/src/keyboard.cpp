// The key state: the window's keyboard while it has the focus, and the
// console's Escape key (see console_keys.h).
#include <SDL.h>

#include "win32/src/console_keys.h"
#include "win32/src/display.h"
#include "win32/src/keys.h"

using namespace win32;

namespace {

// The display's keyboard state is brought up to date from its events first;
// SDL clears it when the window loses the focus or goes away.
bool displayKeyDown(int virtualKey) {
    if (isHeadless()) return false;
    int scancodes[2];
    int count = scancodesFromVirtualKey(virtualKey, scancodes);
    if (count == 0) return false;
    SDL_PumpEvents();
    const Uint8* state = SDL_GetKeyboardState(NULL);
    for (int i = 0; i < count; ++i) {
        if (state[scancodes[i]]) return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Only bit 15, "down now", is reported.
SHORT WINAPI GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 0xFF) return 0;
    bool down = displayKeyDown(virtualKey);
    // The console is read on every poll of Escape, so what was typed there
    // is seen even while the window holds the key.
    if (virtualKey == VK_ESCAPE && consoleEscapeDown()) down = true;
    return down ? static_cast<SHORT>(0x8000) : 0;
}

}  // extern "C"
