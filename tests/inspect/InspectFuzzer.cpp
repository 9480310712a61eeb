// libFuzzer entry point for fxinspect's readers: any bytes give a report, never a crash.
#include "inspect/Inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    inspect::InspectBytes(std::vector<uint8_t>(data, data + size), "fuzz");
    return 0;
}
