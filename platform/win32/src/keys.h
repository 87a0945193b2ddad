// Virtual-key codes for the keys the display reports, and the characters
// that TranslateMessage makes of them.
#ifndef VELMORA_PLATFORM_WIN32_KEYS_H
#define VELMORA_PLATFORM_WIN32_KEYS_H

namespace win32 {

// The virtual key of an SDL scancode; 0 for keys without one here.
int virtualKeyFromScancode(int scancode);
// The SDL scancodes that produce a virtual key (two for Shift, Control and
// Alt, left and right); returns how many were written, at most two.
int scancodesFromVirtualKey(int virtualKey, int scancodes[2]);
// The character a key press types, or 0 when it types none.
int characterFromVirtualKey(int virtualKey, bool shifted);

}  // namespace win32

#endif  // VELMORA_PLATFORM_WIN32_KEYS_H
