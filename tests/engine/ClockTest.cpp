// The effect clock: wall clock from construction, or the host's time with FX_DEMO_CLOCK.
#include "ffgl/ffglqs/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(EffectClock, DemoClockWrapsAt4096SecondsWithoutANegativeStep) {
    ffglqs::EffectClock c;
    c.Step(true, 4095.9, 0);
    EXPECT_NEAR(c.time, 4095.9f, 1e-3);
    c.Step(true, 4096.05, 0);
    EXPECT_NEAR(c.time, 0.05f, 1e-3);
    EXPECT_EQ(c.deltaTime, 0.0f);
    EXPECT_EQ(c.frame, 2);
}

TEST(EffectClock, DemoClockStepsAreCappedAtAQuarterSecond) {
    const struct {
        double from, to;
        float delta;
    } cases[] = {{10.0, 11.0, 0.25f}, {10.0, 10.1, 0.1f}, {10.0, 10.0, 0.0f}, {10.0, 9.0, 0.0f}};
    for (const auto& k : cases) {
        ffglqs::EffectClock c;
        c.Step(true, k.from, 0);
        c.Step(true, k.to, 0);
        EXPECT_NEAR(c.deltaTime, k.delta, 1e-5) << k.from << " -> " << k.to;
    }
}

TEST(EffectClock, WallClockCountsFromConstructionUnclamped) {
    ffglqs::EffectClock c;
    c.startNs = 1'000'000'000'000;
    c.Step(false, 0.0, c.startNs + 2'500'000'000); // first frame 2.5 s after construction
    EXPECT_NEAR(c.time, 2.5f, 1e-4);
    EXPECT_NEAR(c.deltaTime, 2.5f, 1e-4);
    c.Step(false, 0.0, c.startNs + 12'500'000'000); // a 10 s pause
    EXPECT_NEAR(c.deltaTime, 10.0f, 1e-3);
}

} // namespace
