// velmora: renders the demonstration scene frame after frame until Escape
// is held down, printing one status line per frame.
#include <stdio.h>

#include "app/FrameLoop.h"

int main() {
    Application application = {};
    if (!startApplication(&application)) {
        // Nothing can be drawn without the device.
        printf("no Direct3D 9 device: cannot continue\n");
        return 1;
    }
    while (!escapePressed()) {
        FrameCycles cycles = renderFrame(&application);
        reportFrame(&application, cycles);
    }
    printf("\n");
    return 0;
}
