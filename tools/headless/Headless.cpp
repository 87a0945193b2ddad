#include "tools/headless/Headless.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void forgetDisplay() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

bool moveToExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    char* slash = strrchr(path, '/');
    if (!slash) return false;
    *slash = '\0';
    return chdir(path) == 0;
}
