// Sizes of the memory targets: the history ring and state pair follow the host viewport
// under a 1920 x 1080 pixel cap; the pre target follows the internal render size, keeps at
// least 720 lines on tall outputs, runs small outputs at full size and stays in its budget.
#include "engine/FrameMath.h"

#include <gtest/gtest.h>

#include <ostream>

// Found by gtest through the argument's namespace; internal to this test.
namespace fx {
// Lets gtest print Size in failure messages as width x height instead of raw bytes. gtest finds it
// through the argument's namespace, and static keeps it local to this test.
static void PrintTo(const Size& s, std::ostream* out) {
    *out << s.width << "x" << s.height;
}
} // namespace fx

namespace {

using fx::Size;

// One viewport and scale with the expected ring and state size; what labels the failure.
struct ViewportCase {
    const char* what;
    int width, height;
    float scale;
    Size want;
};

// Expected sizes trace like this: 321 x 0.5 = 160.5 becomes 161. For 8000 x 4000, scaling both
// sides by sqrt(2073600 / 32000000) = 0.2546 gives 2036.5 and 1018.2, truncated to 2036 x 1018.
TEST(MemorySizes, HistoryAndStateFollowTheViewportUnderAPixelCap) {
    const ViewportCase cases[] = {
        {"half of a small viewport", 320, 180, 0.5f, {160, 90}},
        {"halves round away from zero", 321, 181, 0.5f, {161, 91}},
        {"4K at half scale is exactly the cap", 3840, 2160, 0.5f, {1920, 1080}},
        {"8K at half scale is capped back to 1080p", 7680, 4320, 0.5f, {1920, 1080}},
        {"1080p at full scale is not capped", 1920, 1080, 1.0f, {1920, 1080}},
        {"1440p at full scale shrinks to the cap", 2560, 1440, 1.0f, {1920, 1080}},
        {"the capped size drops its fraction", 8000, 4000, 1.0f, {2036, 1018}},
        {"tiny viewports keep 8 texels a side", 10, 10, 0.5f, {8, 8}},
        {"a thin strip keeps 8 texels across", 3, 5000, 1.0f, {8, 5000}},
        {"a wide strip under the cap is untouched", 4000, 100, 1.0f, {4000, 100}},
    };
    // EXPECT_EQ keeps going past a failure, so every case reports.
    for (const auto& c : cases)
        EXPECT_EQ(fx::ViewportScaledSize(c.width, c.height, c.scale), c.want) << c.what;
}

// heightBeforeMinimum is passed apart from height. A fixedWidth and fixedHeight of 0 leave the
// sizing rules in force.
struct PreCase {
    const char* what;
    int width, height, heightBeforeMinimum;
    float scale;
    double budget;
    int fixedWidth, fixedHeight;
    Size want;
};

TEST(MemorySizes, PreTargetKeeps720LinesRunsSmallOutputsFullAndStaysInBudget) {
    // Half of 1920 x 1080. For 2000 x 600 (1.2M pixels), sqrt(1036800 / 1200000) = 0.9295 gives
    // 1859.0 and 557.7, truncated to 1859 x 557. For 4K at half scale, 1920 x 1080 times 0.7071
    // gives 1357 x 763.
    constexpr double kBudget = 1036800.0;
    const PreCase cases[] = {
        {"1080p at half scale keeps 720 lines", 1920, 1080, 1080, 0.5f, kBudget, 0, 0, {1280, 720}},
        {"1440p at quarter scale keeps 720 lines",
         2560,
         1440,
         1440,
         0.25f,
         kBudget,
         0,
         0,
         {1280, 720}},
        {"just above 720 lines keeps 720", 1282, 721, 721, 0.5f, kBudget, 0, 0, {1280, 720}},
        {"720 lines runs at full size", 1280, 720, 720, 0.5f, kBudget, 0, 0, {1280, 720}},
        {"600 lines runs at full size", 1067, 600, 600, 0.5f, kBudget, 0, 0, {1067, 600}},
        {"small output at full size", 320, 180, 180, 0.5f, kBudget, 0, 0, {320, 180}},
        {"a scale above 1 is kept on small outputs",
         640,
         360,
         360,
         2.0f,
         kBudget,
         0,
         0,
         {1280, 720}},
        {"full size over budget shrinks, dropping fractions",
         2000,
         600,
         600,
         0.5f,
         kBudget,
         0,
         0,
         {1859, 557}},
        {"4K at half scale shrinks into the budget",
         3840,
         2160,
         2160,
         0.5f,
         kBudget,
         0,
         0,
         {1357, 763}},
        {"the budget is never below 4096 pixels; 8 lines at least",
         4000,
         16,
         16,
         0.5f,
         10.0,
         0,
         0,
         {1011, 8}},
        {"a fixed size replaces the rules", 1920, 1080, 1080, 0.5f, kBudget, 64, 32, {64, 32}},
        {"a fixed size is not held to the budget",
         320,
         180,
         180,
         0.5f,
         4096.0,
         256,
         256,
         {256, 256}},
    };
    // Each case passes all seven inputs in declaration order; the label names the failing rule.
    for (const auto& c : cases)
        EXPECT_EQ(fx::PreSize(c.width, c.height, c.heightBeforeMinimum, c.scale, c.budget,
                              c.fixedWidth, c.fixedHeight),
                  c.want)
            << c.what;
}

} // namespace
