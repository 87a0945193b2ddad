/*
 * Translates between SDL scancodes and virtual-key codes, and from virtual keys to characters.
 * Letters, digits and function keys are computed as offsets within a run, and the remaining keys
 * share one table that is searched in either direction. A new table row therefore serves both
 * lookups, while a new run needs a branch in each.
 */
#include "win32/src/keys.h"

#include <SDL.h>

#include "windows.h"

namespace win32 {

namespace {

struct KeyPair {
    int virtualKey;
    SDL_Scancode scancode;
};

// Keys with a virtual-key code of their own; letters, digits and function
// keys run in order and are computed instead.
const KeyPair namedKeys[] = {
    {0x08, SDL_SCANCODE_BACKSPACE}, {0x09, SDL_SCANCODE_TAB},      {0x0D, SDL_SCANCODE_RETURN},
    {0x10, SDL_SCANCODE_LSHIFT},    {0x10, SDL_SCANCODE_RSHIFT},   {0x11, SDL_SCANCODE_LCTRL},
    {0x11, SDL_SCANCODE_RCTRL},     {0x12, SDL_SCANCODE_LALT},     {0x12, SDL_SCANCODE_RALT},
    {VK_ESCAPE, SDL_SCANCODE_ESCAPE}, {0x20, SDL_SCANCODE_SPACE},  {0x25, SDL_SCANCODE_LEFT},
    {0x26, SDL_SCANCODE_UP},        {0x27, SDL_SCANCODE_RIGHT},    {0x28, SDL_SCANCODE_DOWN},
};

}  // namespace

int virtualKeyFromScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return 'A' + (scancode - SDL_SCANCODE_A);
    }
    // SDL orders the digit row 1 to 9, then 0.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return '1' + (scancode - SDL_SCANCODE_1);
    }
    if (scancode == SDL_SCANCODE_0) return '0';
    // F5 lies four past F1, so it becomes 0x70 + 4 = 0x74.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return 0x70 + (scancode - SDL_SCANCODE_F1);
    }
    for (const KeyPair& key : namedKeys) {
        if (key.scancode == scancode) return key.virtualKey;
    }
    return 0;
}

int scancodesFromVirtualKey(int virtualKey, int scancodes[2]) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        scancodes[0] = SDL_SCANCODE_A + (virtualKey - 'A');
        return 1;
    }
    if (virtualKey >= '1' && virtualKey <= '9') {
        scancodes[0] = SDL_SCANCODE_1 + (virtualKey - '1');
        return 1;
    }
    if (virtualKey == '0') {
        scancodes[0] = SDL_SCANCODE_0;
        return 1;
    }
    if (virtualKey >= 0x70 && virtualKey <= 0x7B) {
        scancodes[0] = SDL_SCANCODE_F1 + (virtualKey - 0x70);
        return 1;
    }
    int count = 0;
    for (const KeyPair& key : namedKeys) {
        // Shift matches two rows, filling slot 0 with the left key and slot 1 with the right; the
        // bound keeps a third row from overrunning the caller's array.
        if (key.virtualKey == virtualKey && count < 2) scancodes[count++] = key.scancode;
    }
    return count;
}

int characterFromVirtualKey(int virtualKey, bool shifted) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        // Letter key codes equal the uppercase characters, so an unshifted 'A' gives 65 + 32 = 97,
        // which is 'a'.
        return shifted ? virtualKey : virtualKey + ('a' - 'A');
    }
    // A shifted digit yields 0, so TranslateMessage posts no WM_CHAR for it.
    if (virtualKey >= '0' && virtualKey <= '9') return shifted ? 0 : virtualKey;
    switch (virtualKey) {
        case 0x08:
        case 0x09:
        case 0x0D:
        case VK_ESCAPE:
        case 0x20:
            return virtualKey;
        default:
            return 0;
    }
}

}  // namespace win32
