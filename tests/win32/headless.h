// Every test of the window layer runs without a display, whatever the
// environment of the test run; the choice is made on first use.
#ifndef VELMORA_TESTS_WIN32_HEADLESS_H
#define VELMORA_TESTS_WIN32_HEADLESS_H

#include <stdlib.h>

namespace {

const bool noDisplay = [] {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

}  // namespace

#endif  // VELMORA_TESTS_WIN32_HEADLESS_H
