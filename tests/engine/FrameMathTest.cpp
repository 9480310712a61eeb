// Sizing and timing rules of the frame pipeline.
#include "engine/FrameMath.h"
#include "ffgl/ffglqs/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The rows each case should get for its viewport. 1920x1080 gives 270 rows and portrait 1080x1920
// gives 853. A 4096x64 strip still gets 16, and an empty 0x0 viewport gets 480.
TEST(FrameMath, FieldResolutionFollowsTheViewportAspect) {
    const struct {
        uint32_t w, h;
        int rows;
    } cases[] = {
        {1920, 1080, 270}, {1080, 1920, 853}, {4096, 64, 16}, {0, 0, 480}, {640, 480, 360}};
    for (const auto& c : cases) EXPECT_EQ(fx::FieldHeight(c.w, c.h), c.rows) << c.w << "x" << c.h;
}

// Option 0 picks the scale from the pixel count: 1.0 up to 4096x2160, 0.75 at 5120x2880 and 0.5 at
// 7680x4320. Options 1, 2 and 3 force 1.0, 0.75 and 0.5, and the out-of-range options -1 and 7
// pick the same as 0. InternalSize scales each side, so 1000x500 at 0.75 gives 750x375. It never
// goes under 16, so 20x20 at 0.5 and 0x0 both give 16x16.
TEST(FrameMath, RenderScaleAndInternalSize) {
    const struct {
        int option, w, h;
        float scale;
        int iw, ih;
    } cases[] = {
        {0, 1920, 1080, 1.0f, 1920, 1080}, {0, 5120, 2880, 0.75f, 3840, 2160},
        {0, 7680, 4320, 0.5f, 3840, 2160}, {0, 4096, 2160, 1.0f, 4096, 2160},
        {3, 20, 20, 0.5f, 16, 16},         {1, 7680, 4320, 1.0f, 7680, 4320},
        {2, 1000, 500, 0.75f, 750, 375},   {-1, 5120, 2880, 0.75f, 3840, 2160},
        {7, 7680, 4320, 0.5f, 3840, 2160}, {0, 0, 0, 1.0f, 16, 16},
    };
    for (const auto& c : cases) {
        const float s = fx::RenderScale(c.option, c.w, c.h);
        EXPECT_NEAR(s, c.scale, 1e-5) << c.option << " " << c.w << "x" << c.h;
        const fx::Size size = fx::InternalSize(c.w, c.h, s);
        EXPECT_EQ(size.width, c.iw);
        EXPECT_EQ(size.height, c.ih);
    }
}

// 1920x1080 is 2,073,600 pixels and is not big; 2560x1600 is 4,096,000 and is. A false first
// argument keeps even that size from counting.
TEST(FrameMath, BigOutputStartsAboveFourMillionPixels) {
    EXPECT_FALSE(fx::IsBigOutput(true, {1920, 1080}));
    EXPECT_TRUE(fx::IsBigOutput(true, {2560, 1600}));
    EXPECT_FALSE(fx::IsBigOutput(false, {2560, 1600}));
}

// The rows run in order on one FrameStep, so each expected step depends on the state the rows
// before it left behind.
TEST(FrameMath, FrameStepFromHostTime) {
    // The step counted when there is no usable time difference: on the first frame, on a restart
    // and on a NaN time.
    constexpr float kStand = 1.0f / 60.0f;
    constexpr double kSlow = 1.0 / 30.0;
    struct Row {
        double time;
        float step;
        bool restarted;
        const char* what;
    };
    const Row rows[] = {
        {10.0, kStand, false, "no previous frame"},
        {10.0 + kSlow, 1.0f / 30.0f, false, "a slow frame"},
        {10.0 + kSlow, 1.0f / 30.0f, false, "standing counts the clock's pace, ahead of it"},
        {10.0 + 2 * kSlow, 1.0f / 240.0f, false, "the next advance pays it back, 1/240 at least"},
        {10.0 + 3 * kSlow, float(kSlow - 1.0 / 240.0), false, "and the rest on the next"},
        {10.0 + 3 * kSlow - 0.2, 0.025f, false, "a stumble back within 0.25 s counts the pace"},
        {11.0, 1.0f / 15.0f, false, "a jump forward within 1.5 s is a long frame"},
        {13.0, kStand, true, "a jump forward past 1.5 s restarts, the pace learnt afresh"},
        {12.7, kStand, true, "a jump back past 0.25 s restarts"},
        {12.7 + 1.0 / 60.0, kStand, false, "and counting goes on from there"},
        {std::nan(""), kStand, false, "no time counts the pace"},
        {12.7 + 2.0 / 60.0, kStand, false, "and does not lose the clock"},
    };
    // A fresh FrameStep has no previous frame, so the first Measure returns kStand.
    fx::FrameStep s;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_NEAR(s.Measure(row.time), row.step, 1e-5);
        EXPECT_EQ(s.restarted, row.restarted);
    }
}

// Ten seconds of video at 60 frames a second under host clocks as hosts run them, through the
// unit reading of the host clock: the frame steps sum to the ten seconds within 5 %, and only
// the cut restarts.
TEST(FrameMath, FrameStepsKeepRealTimeUnderUnevenHostClocks) {
    constexpr double kFrame = 1.0 / 60.0;
    constexpr int kFrames = 600;
    const struct {
        const char* name;
        std::function<double(int)> raw; // what the host sends at frame k
        double seconds;                 // of video the frames stand for
        int restarts;
    } clocks[] = {
        {"seconds", [](int k) { return 3.0 + k * kFrame; }, 10.0, 0},
        {"milliseconds from a large start", [](int k) { return 8.64e7 + k * 1000.0 * kFrame; },
         10.0, 0},
        {"half rate", [](int k) { return 3.0 + (k / 2) * 2 * kFrame; }, 10.0, 0},
        {"milliseconds at half rate", [](int k) { return (k / 2) * 2000.0 * kFrame; }, 10.0, 0},
        {"quarter rate", [](int k) { return 3.0 + (k / 4) * 4 * kFrame; }, 10.0, 0},
        {"standing every fifth frame",
         [](int k) { return 3.0 + (k % 5 == 4 ? k - 1 : k) * kFrame; }, 10.0, 0},
        {"standing for a second, twice",
         [](int k) {
             // The clock holds still for frames 100 to 160 and 400 to 460, 120 frames in all. It
             // advances only 480 frames, which is 8 s.
             const int held = std::clamp(k - 100, 0, 60) + std::clamp(k - 400, 0, 60);
             return 3.0 + (k - held) * kFrame;
         },
         10.0 - 2.0, 0},
        {"stumbling again and again",
         [](int k) { return 3.0 + k * kFrame - (k % 3 == 2 ? 0.02 : 0.0); }, 10.0, 0},
        {"three stumbles in a row",
         [](int k) { return 3.0 + k * kFrame - (k % 8 >= 5 ? 0.03 : 0.0); }, 10.0, 0},
        {"jitter", [](int k) { return 3.0 + k * kFrame + 0.004 * std::sin(k * 1.7); }, 10.0, 0},
        {"a cut back to the start of the clip",
         [](int k) { return k < 300 ? 20.0 + k * kFrame : 3.0 + k * kFrame; }, 10.0, 1},
    };
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        ffglqs::HostClock clock;
        fx::FrameStep step;
        double sum = 0.0;
        int restarts = 0;
        // Each raw value goes through HostClock before FrameStep sees it. The test checks the
        // pair, not FrameStep alone, against milliseconds, large starts and held frames.
        for (int k = 0; k < kFrames; ++k) {
            clock.Read(c.raw(k));
            step.Measure(clock.Timeline());
            sum += step.seconds;
            restarts += step.restarted;
        }
        // A paused clock counts 1/60 a frame: the memories run on while the video stands.
        const double expected = c.seconds < 10.0 ? 10.0 : c.seconds;
        // The tolerance is 5 %, which is 0.5 s on 10 s.
        EXPECT_NEAR(sum, expected, 0.05 * expected);
        EXPECT_EQ(restarts, c.restarts);
        std::printf("%-36s %.3f s\n", c.name, sum);
    }
}

// Both values follow the frame step as powers. At 1/60 the factor is used as given. At 1/30 it is
// squared, so 0.92 becomes 0.8464 and 1 - 0.72 becomes 1 - 0.72². A strength of 1.0 gives 0.1, and
// a decay of 1.5 gives 0.999.
TEST(FrameMath, ThresholdsAndDecaysAreFrameRateIndependent) {
    EXPECT_FLOAT_EQ(fx::StabiliserAmin(0.8f, 1.0f / 60.0f), 1.0f - 0.72f);
    EXPECT_NEAR(fx::StabiliserAmin(1.0f, 1.0f / 60.0f), 0.1f, 1e-6);
    EXPECT_NEAR(fx::StabiliserAmin(0.8f, 1.0f / 30.0f), 1.0f - 0.72f * 0.72f, 1e-6);
    EXPECT_NEAR(fx::PerFrameDecay(0.92f, 1.0f / 60.0f), 0.92f, 1e-6);
    EXPECT_NEAR(fx::PerFrameDecay(0.92f, 1.0f / 30.0f), 0.8464f, 1e-5);
    EXPECT_NEAR(fx::PerFrameDecay(1.5f, 1.0f / 60.0f), 0.999f, 1e-6);
}

// 3840x2160 at 0.5 gives 1920x1080, and 8K at 0.5 stops at the same size. 4x4 is raised to 8x8.
TEST(FrameMath, MemoryTargetSizes) {
    EXPECT_EQ(fx::ViewportScaledSize(3840, 2160, 0.5f), (fx::Size{1920, 1080}));
    EXPECT_EQ(fx::ViewportScaledSize(7680, 4320, 0.5f), (fx::Size{1920, 1080}));
    EXPECT_EQ(fx::ViewportScaledSize(4, 4, 0.5f), (fx::Size{8, 8}));
    // 1036800 is half of 1920x1080. The 1920x1080 input comes out at 1280x720 (921,600 pixels),
    // while 1000x600 is already under the budget and stays whole.
    EXPECT_EQ(fx::PreSize(1920, 1080, 1080, 0.5f, 1036800.0, 0, 0), (fx::Size{1280, 720}));
    EXPECT_EQ(fx::PreSize(1000, 600, 600, 0.5f, 1036800.0, 0, 0), (fx::Size{1000, 600}));
    const fx::Size capped = fx::PreSize(3840, 2160, 2160, 1.0f, 1036800.0, 0, 0);
    EXPECT_LE(double(capped.width) * capped.height, 1036800.0);
    // Non-zero last two arguments give the size outright, 64x32, in place of the budgeted one.
    EXPECT_EQ(fx::PreSize(1920, 1080, 1080, 0.5f, 1036800.0, 64, 32), (fx::Size{64, 32}));
}

} // namespace
