// The effect clock: monotonic from construction, or the host's time with FX_DEMO_CLOCK; and
// host time read in seconds whichever unit the host sends.
#include "ffgl/ffglqs/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Host clocks as hosts run them, 40 frames each: the unit is read from the steps, and from
// the frame it is known the timeline moves by the clock's own seconds.
TEST(HostClock, TheUnitComesFromTheStepsWhateverTheClockStartsAt) {
    constexpr double kFrame = 1.0 / 60.0;
    const struct {
        const char* name;
        std::function<double(int)> raw; // what the host sends at frame k
        double unit;                    // seconds per unit of the clock
        int knownFrom;                  // the first frame whose step is read right
    } clocks[] = {
        {"seconds at 60 Hz", [](int k) { return k * kFrame; }, 1.0, 1},
        {"milliseconds at 60 Hz: the first step is 16.7 ms, no cut",
         [](int k) { return k * 1000.0 * kFrame; }, 0.001, 1},
        {"milliseconds since a boot 41 days ago", [](int k) { return 3.6e9 + k * 16.0; }, 0.001, 1},
        {"seconds since 1970", [](int k) { return 1.7e9 + k * kFrame; }, 1.0, 1},
        {"seconds at 1 frame a second", [](int k) { return 100.0 + k; }, 1.0, 1},
        {"milliseconds at half rate, standing first",
         [](int k) { return 500.0 + (k / 2) * 2000.0 * kFrame; }, 0.001, 2},
        {"milliseconds with jitter and stumbles",
         [](int k) {
             return 1000.0 + k * 16.7 + (k % 3 == 2 ? -20.0 : k % 2 ? 3.0 : 0.0);
         },
         0.001, 1},
        {"seconds whose first step is a cut",
         [](int k) { return k == 0 ? 0.0 : 10.0 + k * kFrame; }, 1.0, 3},
    };
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        ffglqs::HostClock clock;
        clock.Read(c.raw(0));
        for (int k = 1; k < 40; ++k) {
            const double before = clock.Timeline();
            clock.Read(c.raw(k));
            if (k < c.knownFrom) continue;
            EXPECT_EQ(clock.Milliseconds(), c.unit < 1.0) << "frame " << k;
            EXPECT_NEAR(clock.Timeline() - before, (c.raw(k) - c.raw(k - 1)) * c.unit, 1e-6)
                << "frame " << k;
            EXPECT_NEAR(clock.Seconds(), c.raw(k) * c.unit, 1e-6 * c.raw(k) * c.unit);
        }
    }
}

TEST(HostClock, AClockThatNeverStepsOrSendsNoNumberStandsInSeconds) {
    ffglqs::HostClock clock;
    for (double t : {0.0, 0.0, std::nan(""), 0.0, double(INFINITY)}) clock.Read(t);
    EXPECT_FALSE(clock.Milliseconds());
    EXPECT_EQ(clock.Timeline(), 0.0);
}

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
