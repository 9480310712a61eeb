// Sizing and timing rules of the frame pipeline.
#include "engine/FrameMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FrameMath, FieldResolutionFollowsTheViewportAspect) {
    const struct {
        uint32_t w, h;
        int rows;
    } cases[] = {
        {1920, 1080, 270}, {1080, 1920, 853}, {4096, 64, 16}, {0, 0, 480}, {640, 480, 360}};
    for (const auto& c : cases) EXPECT_EQ(fx::FieldHeight(c.w, c.h), c.rows) << c.w << "x" << c.h;
}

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

TEST(FrameMath, BigOutputStartsAboveFourMillionPixels) {
    EXPECT_FALSE(fx::IsBigOutput(true, {1920, 1080}));
    EXPECT_TRUE(fx::IsBigOutput(true, {2560, 1600}));
    EXPECT_FALSE(fx::IsBigOutput(false, {2560, 1600}));
}

TEST(FrameMath, FrameStepFromHostTime) {
    constexpr float kStand = 1.0f / 60.0f;
    struct Row {
        double time;
        float step;
        bool restarted;
        const char* what;
    };
    const Row rows[] = {
        {10.0, kStand, false, "no previous frame"},
        {10.0, kStand, false, "standing still"},
        {10.0 + 1.0 / 30.0, 1.0f / 30.0f, false, "a slow frame"},
        {10.001 + 1.0 / 30.0, 1.0f / 240.0f, false, "a fast frame"},
        {9.9, kStand, false, "a stumble back within 0.25 s counts a frame"},
        {10.051 + 1.0 / 30.0, 1.0f / 30.0f, false, "the next reading pays it back"},
        {10.051 + 1.0 / 30.0, kStand, false, "standing after it"},
        {11.0, 1.0f / 15.0f, false, "a jump forward within 1.5 s is a long frame"},
        {13.0, kStand, true, "a jump forward past 1.5 s restarts"},
        {12.7, kStand, true, "a jump back past 0.25 s restarts"},
        {12.7 + 1.0 / 60.0, kStand, false, "and counting goes on from there"},
        {std::nan(""), kStand, false, "no time is standing still"},
        {12.7 + 2.0 / 60.0, kStand, false, "and does not lose the clock"},
    };
    fx::FrameStep s;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_NEAR(s.Measure(row.time), row.step, 1e-5);
        EXPECT_EQ(s.restarted, row.restarted);
    }
}

TEST(FrameMath, ThresholdsAndDecaysAreFrameRateIndependent) {
    EXPECT_FLOAT_EQ(fx::StabiliserAmin(0.8f, 1.0f / 60.0f), 1.0f - 0.72f);
    EXPECT_NEAR(fx::StabiliserAmin(1.0f, 1.0f / 60.0f), 0.1f, 1e-6);
    EXPECT_NEAR(fx::StabiliserAmin(0.8f, 1.0f / 30.0f), 1.0f - 0.72f * 0.72f, 1e-6);
    EXPECT_NEAR(fx::PerFrameDecay(0.92f, 1.0f / 60.0f), 0.92f, 1e-6);
    EXPECT_NEAR(fx::PerFrameDecay(0.92f, 1.0f / 30.0f), 0.8464f, 1e-5);
    EXPECT_NEAR(fx::PerFrameDecay(1.5f, 1.0f / 60.0f), 0.999f, 1e-6);
}

TEST(FrameMath, MemoryTargetSizes) {
    EXPECT_EQ(fx::ViewportScaledSize(3840, 2160, 0.5f), (fx::Size{1920, 1080}));
    EXPECT_EQ(fx::ViewportScaledSize(7680, 4320, 0.5f), (fx::Size{1920, 1080}));
    EXPECT_EQ(fx::ViewportScaledSize(4, 4, 0.5f), (fx::Size{8, 8}));
    EXPECT_EQ(fx::PreSize(1920, 1080, 1080, 0.5f, 1036800.0, 0, 0), (fx::Size{1280, 720}));
    EXPECT_EQ(fx::PreSize(1000, 600, 600, 0.5f, 1036800.0, 0, 0), (fx::Size{1000, 600}));
    const fx::Size capped = fx::PreSize(3840, 2160, 2160, 1.0f, 1036800.0, 0, 0);
    EXPECT_LE(double(capped.width) * capped.height, 1036800.0);
    EXPECT_EQ(fx::PreSize(1920, 1080, 1080, 0.5f, 1036800.0, 64, 32), (fx::Size{64, 32}));
}

} // namespace
