// Modules, cursors and time.
#include <errno.h>
#include <sched.h>
#include <time.h>

#include "windows.h"

namespace {

// The program is its one module; its handle only needs to be distinct.
char programModule;

// The system cursors' resource numbers.
const uintptr_t firstSystemCursor = 32512;
const uintptr_t lastSystemCursor = 32651;

}  // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    return moduleName == NULL ? reinterpret_cast<HMODULE>(&programModule) : NULL;
}

// System cursors come from no module; the program has no cursor resources.
// The display shows its own pointer, so a cursor handle is only a token.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    uintptr_t id = reinterpret_cast<uintptr_t>(cursorName);
    if (instance != NULL || id < firstSystemCursor || id > lastSystemCursor) return NULL;
    return reinterpret_cast<HCURSOR>(id);
}

// Milliseconds of the monotonic clock, wrapping in 32 bits like the
// system's own count.
DWORD WINAPI GetTickCount(void) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(milliseconds);
}

// Sleep(0) gives up the rest of the time slice.
void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec pause = {static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts the sleep short; the rest is slept after it.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // extern "C"
