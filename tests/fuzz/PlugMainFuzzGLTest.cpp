// The plugMain fuzz as a seeded loop in the normal suite: random byte strings, and a few
// that spell out a normal host session first. Bounded by a count and a time budget, so it
// fits every test run; the seed and the failing input's number are in every message.
//
//   FX_FUZZ_SEED=n FX_FUZZ_INPUTS=n FX_FUZZ_SECONDS=s   (defaults: fixed seed, 300, 40)
#include "tests/fuzz/PlugMainFuzz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

unsigned long long envNumber(const char* name, unsigned long long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The time budget stops the loop only after these, however slow the machine.
constexpr long kAtLeast = 10;

TEST(PlugMainFuzz, RandomCallSequencesNeitherCrashNorLeaveGLStateAndANormalFrameFollows) {
    const unsigned long long seed = envNumber("FX_FUZZ_SEED", 1213);
    const long inputs = long(envNumber("FX_FUZZ_INPUTS", 300));
    const double budget = double(envNumber("FX_FUZZ_SECONDS", 40));
    std::mt19937_64 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (; done < inputs; ++done) {
        const double spent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done >= kAtLeast && spent > budget) break;
        std::vector<uint8_t> bytes(16 + rng() % 400);
        for (auto& b : bytes) b = uint8_t(rng());
        const std::string problem = fxfuzz::FuzzPlugMain(bytes.data(), bytes.size());
        ASSERT_EQ(problem, "") << "seed " << seed << ", input " << done << " (" << bytes.size()
                               << " bytes; rerun with FX_FUZZ_SEED=" << seed << ")";
    }
    fxfuzz::FinishFuzzing();
    const auto& f = fxfuzz::Figures();
    std::printf("fuzz: seed %llu, %ld inputs, %ld plugMain calls, %ld frames, %ld instances\n",
                seed, f.inputs, f.calls, f.frames, f.instances);
}

} // namespace
