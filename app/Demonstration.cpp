// Stand-in until the scene lands: no content, nothing drawn.
#include "app/Demonstration.h"

#include <stdio.h>

struct Demonstration {};

Demonstration* startDemonstration(Renderer*) {
    printf("geometry data: %dkb \n", 0);
    return new Demonstration();
}

void stepDemonstration(Demonstration*, Renderer*, float) {}
