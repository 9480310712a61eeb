// libFuzzer entry point for the plugMain fuzz (clang with -fsanitize=fuzzer). A finding is
// reported by aborting, which libFuzzer turns into a saved crash input.
#include "tests/fuzz/PlugMainFuzz.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = fxfuzz::FuzzPlugMain(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "plugMain fuzz: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
