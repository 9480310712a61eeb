// The effect clock: monotonic from construction, or the host's time with FX_DEMO_CLOCK.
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

TEST(EffectClock, MonotonicClockCountsFromConstructionUnclamped) {
    ffglqs::EffectClock c;
    c.startNs = 1'000'000'000'000;
    c.Step(false, 0.0, c.startNs + 2'500'000'000); // first frame 2.5 s after construction
    EXPECT_NEAR(c.time, 2.5f, 1e-4);
    EXPECT_NEAR(c.deltaTime, 2.5f, 1e-4);
    c.Step(false, 0.0, c.startNs + 12'500'000'000); // a 10 s pause
    EXPECT_NEAR(c.deltaTime, 10.0f, 1e-3);
}

TEST(EffectClock, StepsStayFinerThanAMillisecondAfterAWeek) {
    // 60 fps frames at these uptimes: time moves by the frame (wrapping at 4096 s) within a
    // millisecond, and deltaTime is the frame whatever the uptime.
    const double frameS = 1.0 / 60.0;
    for (const double uptime : {10.0, 3600.0, 86400.0, 7 * 86400.0, 30 * 86400.0}) {
        ffglqs::EffectClock c;
        c.startNs = 5'000'000'000;
        int64_t now = c.startNs + int64_t(uptime * 1e9);
        c.Step(false, 0.0, now);
        for (int i = 0; i < 3; ++i) {
            const float before = c.time;
            now += int64_t(frameS * 1e9);
            c.Step(false, 0.0, now);
            float moved = c.time - before;
            if (moved < 0.0f) moved += float(ffglqs::kClockWrapSeconds);
            EXPECT_NEAR(moved, frameS, 1e-3) << uptime;
            EXPECT_NEAR(c.deltaTime, frameS, 1e-6) << uptime;
            EXPECT_GE(c.time, 0.0f);
            EXPECT_LT(c.time, float(ffglqs::kClockWrapSeconds));
        }
    }
}

TEST(EffectClock, TheWrapKeepsDeltaTimeAndAClockNeverStepsBack) {
    ffglqs::EffectClock c;
    c.startNs = 0;
    c.Step(false, 0.0, 4095'990'000'000);
    c.Step(false, 0.0, 4096'010'000'000); // across the wrap
    EXPECT_NEAR(c.time, 0.01f, 1e-4);
    EXPECT_NEAR(c.deltaTime, 0.02f, 1e-6);
    c.Step(false, 0.0, 4096'000'000'000); // a reading before the last one
    EXPECT_EQ(c.deltaTime, 0.0f);
}

} // namespace
