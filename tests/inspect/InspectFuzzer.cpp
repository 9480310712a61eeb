// libFuzzer entry point for fxinspect's readers: any bytes give a report, never a crash.
// The first byte picks a format's magic to start from, so that from an empty corpus the
// fuzzer reaches each reader's structure at once instead of searching for its signature.
#include "inspect/Inspect.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kMagic[] = {
        "", "MZ", "\177ELF\2\1\1", "\xcf\xfa\xed\xfe", "\xca\xfe\xba\xbe", "!<arch>\n"};
    const size_t pick = size ? data[0] % 6 : 0;
    const char* magic = kMagic[pick];
    std::vector<uint8_t> bytes(magic, magic + std::strlen(magic));
    if (size) bytes.insert(bytes.end(), data + 1, data + size);
    inspect::InspectBytes(bytes, "fuzz");
    return 0;
}
