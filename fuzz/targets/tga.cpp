// libFuzzer entry point: see runTgaInput in fuzz/inputs.h.
#include "inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runTgaInput(data, size);
    return 0;
}
