// libFuzzer entry point: see runShaderCodeInput in fuzz/inputs.h.
#include "inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runShaderCodeInput(data, size);
    return 0;
}
