// Feeds plugMain a byte string as a run of host calls: every function code 0..120, with
// null pointers, out-of-range indices and structures of the right size holding random
// values, instance and prototype calls mixed, instance ids live, dead and made up. After
// every call the GL state contract is checked and no GL error may be pending; after the run
// every instance left is released and a fresh instance must draw a valid frame.
//
//   FuzzPlugMain(data, size) -> "" or what went wrong
//
// Driven by libFuzzer (plugmain_fuzzer, clang builds) and by a seeded loop in the normal
// suite (plugmain_fuzz_test). Needs a current GL context (one is made on first use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fxfuzz {

std::string FuzzPlugMain(const uint8_t* data, size_t size);

// Releases the instance kept between runs and the host's GL objects (before the process
// ends, while the context is still there).
void FinishFuzzing();

// Calls and frames made so far, for the closing figures.
struct FuzzFigures {
    long inputs = 0, calls = 0, frames = 0, instances = 0;
};
const FuzzFigures& Figures();

} // namespace fxfuzz
