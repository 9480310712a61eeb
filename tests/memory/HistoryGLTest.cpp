// The history ring through whole frames: which captured frame each echo texture shows,
// when captures happen, when the ring refills, the ages, and the copy of the visible part
// of the input.
#include "tests/memory/MemoryTestEffects.h"

#include <iterator>
#include <string>
#include <utility>

namespace memtest {
namespace {

// What EchoEffect shows with Probe 0, decoded.
struct EchoView {
    float echo[4]; // r of echoTex0..3
    float count;
    float age[4]; // seconds
};

EchoView ReadEcho(const fxtest::Image& image) {
    const float* left = image.At(80, 90);
    const float* bottomRight = image.At(240, 45);
    const float* topRight = image.At(240, 135);
    return {{left[0], left[1], left[2], bottomRight[0]},
            bottomRight[1] * 4.0f,
            {topRight[0] * 2.0f, topRight[1] * 2.0f, topRight[2] * 2.0f, bottomRight[2] * 2.0f}};
}

// One host frame: the time, the grey level of the input, and what the echoes must show.
struct Step {
    double time;
    float input;
    float echo[4];
    float age[4];
};

constexpr float A = 0.2f, B = 0.4f, C = 0.6f, D = 0.8f;
constexpr float kAgeTolerance = 2.0f * kTolerance; // ages are shown at half scale

class HistoryGLTest : public MemoryGLTest {
protected:
    void Run(const Step* steps, size_t count, int depth) {
        for (size_t i = 0; i < count; ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(s.time) + " s");
            h->SetInput(Solid(s.input, s.input, s.input));
            const EchoView view = ReadEcho(FrameAt(s.time));
            for (int e = 0; e < 4; ++e) {
                EXPECT_NEAR(view.echo[e], s.echo[e], kTolerance) << "echoTex" << e;
                EXPECT_NEAR(view.age[e], s.age[e], kAgeTolerance) << "echoAge[" << e << "]";
            }
            EXPECT_NEAR(view.count, float(depth), 0.05f) << "echoCount";
        }
    }
};

TEST_F(HistoryGLTest, DepthTwoShowsTheNewestCaptureFirstAndRepeatsTheOldest) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<EchoEffect>(2, 0.1f, false)));
    const Step steps[] = {
        // The first frame fills both slots; the cursor is 0.
        {1.00, A, {A, A, A, A}, {0, 0, 0, 0}},
        // Less than the interval since the last capture: nothing is captured, ages grow.
        {1.06, B, {A, A, A, A}, {0.06f, 0.06f, 0.06f, 0.06f}},
        // The next capture writes slot 0: echoTex0 shows it, echoTex1..3 the older slot 1.
        {1.12, B, {B, A, A, A}, {0, 0.12f, 0.12f, 0.12f}},
        {1.18, C, {B, A, A, A}, {0.06f, 0.18f, 0.18f, 0.18f}},
        // Slot 1, then slot 0 again: the cursor wraps.
        {1.24, C, {C, B, B, B}, {0, 0.12f, 0.12f, 0.12f}},
        {1.30, D, {C, B, B, B}, {0.06f, 0.18f, 0.18f, 0.18f}},
        {1.36, D, {D, C, C, C}, {0, 0.12f, 0.12f, 0.12f}},
    };
    Run(steps, std::size(steps), 2);
}

TEST_F(HistoryGLTest, OnlyAJumpOfTheClockRefillsEverySlot) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<EchoEffect>(3, 0.1f, false)));
    constexpr float k = 1.0f / 15.0f, s = 1.0f / 60.0f;
    const Step steps[] = {
        {1.00, A, {A, A, A, A}, {0, 0, 0, 0}},
        // A pause within 1.5 s is one long frame (1/15 s) of what the memory has seen.
        {2.40, B, {A, A, A, A}, {k, k, k, k}},
        {2.46, B, {B, A, A, A}, {0, k + 0.06f, k + 0.06f, k + 0.06f}},
        // Past 1.5 s forward: a new scene.
        {4.00, C, {C, C, C, C}, {0, 0, 0, 0}},
        // A stumble back counts a frame; the next reading pays it back.
        {3.95, D, {C, C, C, C}, {s, s, s, s}},
        {4.06, D, {C, C, C, C}, {0.06f, 0.06f, 0.06f, 0.06f}},
        {4.12, D, {D, C, C, C}, {0, 0.12f, 0.12f, 0.12f}},
        // Past 0.25 s back: a new scene.
        {3.80, A, {A, A, A, A}, {0, 0, 0, 0}},
        // A clock that stands still counts 1/60 s a frame and captures on.
        {3.80, B, {A, A, A, A}, {s, s, s, s}},
        {3.80, B, {A, A, A, A}, {2 * s, 2 * s, 2 * s, 2 * s}},
        {3.80, B, {A, A, A, A}, {3 * s, 3 * s, 3 * s, 3 * s}},
        {3.80, B, {A, A, A, A}, {4 * s, 4 * s, 4 * s, 4 * s}},
        {3.80, B, {A, A, A, A}, {5 * s, 5 * s, 5 * s, 5 * s}},
        {3.80, B, {A, A, A, A}, {6 * s, 6 * s, 6 * s, 6 * s}},
        {3.80, C, {C, A, A, A}, {0, 7 * s, 7 * s, 7 * s}},
    };
    Run(steps, std::size(steps), 3);
}

TEST_F(HistoryGLTest, ADelayParameterSetsTheIntervalNoShorterThanTwentyMilliseconds) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<EchoEffect>(2, 0.1f, true)));
    struct DelayStep {
        float delay;
        Step step;
    };
    const DelayStep steps[] = {
        {0.3f, {1.00, A, {A, A, A, A}, {0, 0, 0, 0}}},
        {0.3f, {1.06, B, {A, A, A, A}, {0.06f, 0.06f, 0.06f, 0.06f}}},
        {0.3f, {1.12, B, {A, A, A, A}, {0.12f, 0.12f, 0.12f, 0.12f}}},
        {0.3f, {1.18, B, {A, A, A, A}, {0.18f, 0.18f, 0.18f, 0.18f}}},
        // Longer than the effect's own interval of 0.1 s, shorter than Delay.
        {0.3f, {1.24, B, {A, A, A, A}, {0.24f, 0.24f, 0.24f, 0.24f}}},
        {0.3f, {1.31, C, {C, A, A, A}, {0, 0.31f, 0.31f, 0.31f}}},
        // A Delay of 0 still waits 20 ms.
        {0.0f, {1.32, D, {C, A, A, A}, {0.01f, 0.32f, 0.32f, 0.32f}}},
        {0.0f, {1.345, A, {A, C, C, C}, {0, 0.035f, 0.035f, 0.035f}}},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(h->SetParam("Delay", s.delay));
        Run(&s.step, 1, 2);
    }
}

TEST_F(HistoryGLTest, CapturesOnlyTheVisiblePartOfALargerInputTexture) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<EchoEffect>(1, 0.1f, false)));
    ASSERT_TRUE(h->SetParam("Probe", 1.0f));
    // Beyond the picture the host texture holds white.
    h->SetInput(Gradient(), 400, 240);
    const fxtest::Image out = FrameAt(1.0);
    for (int y : {30, 90, 150})
        for (int x : {40, 160, 280}) {
            const float* p = out.At(x, y);
            // The ring is half size: allow for its filtering on top of three 8-bit steps.
            EXPECT_NEAR(p[0], (x + 0.5f) / kWidth, 1.5f * kTolerance) << x << "," << y;
            EXPECT_NEAR(p[1], (y + 0.5f) / kHeight, 1.5f * kTolerance) << x << "," << y;
            EXPECT_NEAR(p[2], 0.5f, kTolerance) << x << "," << y;
        }
}

TEST_F(HistoryGLTest, ThePresentAtTheRingsSizeIsEveryFramesInputCapturedOrNot) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<EchoEffect>(2, 0.1f, false, true)));
    ASSERT_TRUE(h->SetParam("Probe", 2.0f));
    // The first frame fills the ring, the third captures, the others only copy the present.
    const std::pair<double, float> frames[] = {{1.00, A}, {1.06, B}, {1.12, C}, {1.18, D}};
    for (const auto& [time, grey] : frames) {
        SCOPED_TRACE(time);
        h->SetInput(Solid(grey, grey, grey));
        EXPECT_NEAR(FrameAt(time).At(160, 90)[0], grey, kTolerance);
    }
    // Beyond the picture the host texture holds white: the copy takes the visible part.
    h->SetInput(Gradient(), 400, 240);
    const fxtest::Image out = FrameAt(1.24);
    for (int x : {40, 160, 280})
        EXPECT_NEAR(out.At(x, 90)[0], (x + 0.5f) / kWidth, 1.5f * kTolerance) << x;
}

} // namespace
} // namespace memtest
