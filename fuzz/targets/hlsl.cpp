// libFuzzer entry point: see runHlslInput in fuzz/inputs.h.
#include "inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runHlslInput(data, size);
    return 0;
}
