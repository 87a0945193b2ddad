// The terminal is read without O_NONBLOCK: standard input and output are
// often one open file, and a non-blocking file would make writes of the
// status line fail. Non-canonical mode with VMIN 0 and VTIME 0 makes each
// read return at once with whatever has been typed.
#include "win32/src/console_keys.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "win32/src/escape_filter.h"
#include "windows.h"

namespace win32 {

namespace {

// How long a console Escape counts as held, and how long to wait for the
// rest of an escape sequence when its first byte ends a read.
const DWORD escapeHoldMilliseconds = 100;
const int sequenceWaitMilliseconds = 30;

const int terminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int signalCount = sizeof(terminationSignals) / sizeof(terminationSignals[0]);

// The terminal's modes as found, and whether ours are in force. Read by
// the signal handlers, so set before the flag.
termios savedModes;
volatile sig_atomic_t modesChanged = 0;
struct sigaction previousActions[signalCount];

void restoreTerminal() {
    if (modesChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
        modesChanged = 0;
    }
}

// Restores the terminal, then lets the signal do what it did before.
void onTerminationSignal(int signal) {
    restoreTerminal();
    for (int i = 0; i < signalCount; ++i) {
        if (terminationSignals[i] == signal) sigaction(signal, &previousActions[i], NULL);
    }
    raise(signal);
}

void installSignalHandlers() {
    for (int i = 0; i < signalCount; ++i) {
        sigaction(terminationSignals[i], NULL, &previousActions[i]);
        // A signal the process was told to ignore stays ignored.
        if (previousActions[i].sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        sigaction(terminationSignals[i], &action, NULL);
    }
}

// A process in the background must not touch the terminal: changing its
// modes or reading it would stop the process.
bool inForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Switches the terminal to non-canonical input without echo, keeping the
// other settings (Ctrl-C still interrupts). Input typed before the switch is
// kept: TCSANOW, not TCSAFLUSH.
bool takeTerminal() {
    if (tcgetattr(STDIN_FILENO, &savedModes) != 0) return false;
    termios modes = savedModes;
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    installSignalHandlers();
    atexit(restoreTerminal);
    modesChanged = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
        modesChanged = 0;
        return false;
    }
    return true;
}

bool moreInputWithin(int milliseconds) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, milliseconds) > 0;
}

// Reads everything typed so far; true when it held a lone Escape.
bool readLoneEscape(EscapeFilter& filter) {
    bool lone = false;
    bool waited = false;
    unsigned char bytes[64];
    for (;;) {
        ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count > 0) {
            for (ssize_t i = 0; i < count; ++i) lone = filter.feed(bytes[i]) || lone;
            continue;
        }
        if (filter.awaitingMore() && !waited) {
            waited = true;
            if (moreInputWithin(sequenceWaitMilliseconds)) continue;
        }
        return filter.pause() || lone;
    }
}

}  // namespace

bool consoleEscapeDown() {
    static const bool isTerminal = isatty(STDIN_FILENO) != 0;
    static bool taken = false;
    static bool unusable = false;
    static EscapeFilter filter;
    static DWORD heldUntil = 0;
    static bool held = false;

    if (!isTerminal || unusable || !inForeground()) return false;
    if (!taken) {
        taken = true;
        if (!takeTerminal()) {
            unusable = true;
            return false;
        }
    }
    DWORD now = GetTickCount();
    if (readLoneEscape(filter)) {
        held = true;
        heldUntil = now + escapeHoldMilliseconds;
    } else if (held && static_cast<int32_t>(now - heldUntil) >= 0) {
        held = false;
    }
    return held;
}

}  // namespace win32
