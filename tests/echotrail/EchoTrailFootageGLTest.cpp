// Orv EchoTrail at its defaults on the two kinds of footage a VJ plays: opaque clips, where
// the people are what moves and the trail follows them over the still scene, and keyed
// footage, which looks as it did before opaque clips were understood, byte for byte.
#include "EchoTrailGLSL.h"
#include "ReferenceGLSL.h"
#include "effects/EchoTrail.h"
#include "engine/ShaderAssembly.h"
#include "ffgl/ffglqs/Clock.h"
#include "render/Subject.h"
#include "render/Walkers.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 320, kH = 180;

// The echo trail with its main as it was before: the same parameters and memories.
class KeyedReferenceEchoTrail : public EchoTrail {
public:
    KeyedReferenceEchoTrail()
        : EchoTrail(fx::RenameFirstMain(glsl::EchoTrail, "fxEchoTrailMainUnused") + "\n" +
                    glsl::EchoTrail_keyed_reference) {}
};

// A picture of the renderer's (rows top to bottom, bytes) as the harness takes it.
fxtest::Image harnessImage(const host::Image& in) {
    fxtest::Image img{in.width, in.height, std::vector<float>(in.rgba.size())};
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < 4; ++c)
                img.At(x, in.height - 1 - y)[c] = in.Pixel(x, y)[c] / 255.0f;
    return img;
}

// Largest channel difference at one pixel, 0..1.
float pixelDifference(const fxtest::Image& a, const fxtest::Image& b, size_t pixel) {
    float d = 0.0f;
    for (size_t c = 0; c < 4; ++c)
        d = std::max(d, std::abs(a.rgba[pixel * 4 + c] - b.rgba[pixel * 4 + c]));
    return d;
}

// Mean channel difference over the pixels `where` picks.
template <typename Pick>
double meanDifference(const fxtest::Image& a, const fxtest::Image& b, Pick where) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t p = 0; p < a.rgba.size() / 4; ++p) {
        if (!where(p)) continue;
        for (size_t c = 0; c < 4; ++c) sum += std::abs(a.rgba[p * 4 + c] - b.rgba[p * 4 + c]);
        n += 4;
    }
    return n ? sum / double(n) : 0.0;
}

// The echo trail with the body it had while it compared each echo with the picture by four
// reads of the input per echo, and numbered its ring textures: the reference for the body
// that reads the engine's copy of the present at the ring's size.
class PerPixelReferenceEchoTrail : public EchoTrail {
public:
    PerPixelReferenceEchoTrail() : EchoTrail(glsl::EchoTrail_per_pixel_reference) {
        EnableHistory(4, 0.5f, 0.1f, "Delay", false);
    }
};

// How far two renders are apart, in 8-bit steps as a host receives them: the largest
// channel difference and how many channels differ by more than `slack`.
struct Apart {
    int largest = 0;
    int beyond = 0;
};
Apart apart(const fxtest::Image& a, const fxtest::Image& b, int slack) {
    Apart r;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        const int d = int(std::abs(std::lround(a.rgba[i] * 255) - std::lround(b.rgba[i] * 255)));
        r.largest = std::max(r.largest, d);
        r.beyond += d > slack;
    }
    return r;
}

class EchoTrailFootage : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() {
        // The effect clock follows the host time, so runs repeat; read once per process.
        fxtest::FollowHostTime();
    }
};

TEST_F(EchoTrailFootage, AnOpaqueClipTrailsWhereItsPeopleMoveAndComesBackWhenTheyStop) {
    fxtest::EffectHarness fx(std::make_unique<EchoTrail>());
    ASSERT_TRUE(fx.Init(kW, kH));
    // The street at 15 fps for 1.2 s, at the defaults.
    std::vector<fxtest::Image> inputs;
    fxtest::Image out;
    for (int i = 0; i <= 18; ++i) {
        inputs.push_back(harnessImage(render::RenderWalkers(kW, kH, i / 15.0)));
        fx.SetInput(inputs.back());
        fx.SetTime(i / 15.0);
        ASSERT_EQ(fx.Frame(), FF_SUCCESS);
        out = fx.Read();
        ASSERT_EQ(fxtest::PremultipliedViolation(out), "") << "frame " << i;
    }
    EXPECT_EQ(fx.StateViolations(), "");
    // Where someone passed in the last 0.4 s, and where nothing ever changed.
    const fxtest::Image& now = inputs.back();
    std::vector<bool> moved(size_t(kW) * kH, false), still(size_t(kW) * kH, true);
    for (size_t i = 0; i + 1 < inputs.size(); ++i)
        for (size_t p = 0; p < moved.size(); ++p) {
            const bool changed = pixelDifference(inputs[i], now, p) > 8.0f / 255.0f;
            if (changed && i + 6 >= inputs.size() - 1) moved[p] = true;
            if (changed) still[p] = false;
        }
    const double atMotion = meanDifference(out, now, [&](size_t p) { return moved[p]; });
    const double atStill = meanDifference(out, now, [&](size_t p) { return still[p]; });
    EXPECT_GT(atMotion, 0.02) << "the trail shows where people walk";
    EXPECT_LT(atStill, 0.001) << "the still scene stays the input (trail there: " << atMotion
                              << ")";

    // Everyone stops: once the ring holds the still picture and the haze has faded, the
    // input comes back.
    for (int i = 1; i <= 20; ++i) {
        fx.SetTime(1.2 + i / 10.0);
        ASSERT_EQ(fx.Frame(), FF_SUCCESS);
    }
    out = fx.Read();
    EXPECT_LT(meanDifference(out, now, [](size_t) { return true; }), 0.001);
}

// A 24 px block over an opaque, finely patterned still background.
fxtest::Image blockOnPattern(double x) {
    fxtest::Image img{kW, kH, std::vector<float>(size_t(kW) * kH * 4)};
    for (int y = 0; y < kH; ++y)
        for (int px = 0; px < kW; ++px) {
            float* p = img.At(px, y);
            const bool block = std::abs(px + 0.5 - x) < 12.0 && std::abs(y + 0.5 - kH / 2.0) < 20.0;
            const float v = ((px / 6 + y / 6) % 2) ? 0.55f : 0.35f;
            p[0] = block ? 0.95f : v;
            p[1] = block ? 0.8f : v * 0.9f;
            p[2] = block ? 0.2f : v * 0.8f;
            p[3] = 1.0f;
        }
    return img;
}

TEST_F(EchoTrailFootage, OnAnOpaqueClipWhatMovesStaysInFrontOfItsTrail) {
    fxtest::EffectHarness fx(std::make_unique<EchoTrail>());
    ASSERT_TRUE(fx.Init(kW, kH));
    fxtest::Image in, out;
    double x = 0.0;
    // At 150 px/s it crosses its own width in under two of the ring's 0.1 s steps, as a
    // walking person does: the ring mostly holds the scene behind it.
    for (int i = 0; i <= 12; ++i) {
        x = 60.0 + 10.0 * i;
        in = blockOnPattern(x);
        fx.SetInput(in);
        fx.SetTime(i / 15.0);
        ASSERT_EQ(fx.Frame(), FF_SUCCESS);
    }
    out = fx.Read();
    auto inside = [&](size_t p, double dx, double reach) {
        const double px = double(p % kW) + 0.5, py = double(p / kW) + 0.5;
        return std::abs(px - (x + dx)) < reach && std::abs(py - kH / 2.0) < 16.0;
    };
    // The block itself, away from its soft edge, is the input; where it was a moment ago
    // its echoes show. }), meanDifference(out, in, [&](size_t p) { return inside(p, -30.0, 6.0);
    // }));
    EXPECT_LT(meanDifference(out, in, [&](size_t p) { return inside(p, 0.0, 8.0); }), 0.002);
    EXPECT_GT(meanDifference(out, in, [&](size_t p) { return inside(p, -30.0, 6.0); }), 0.05);
}

TEST_F(EchoTrailFootage, KeyedFootageLooksAsBeforeByteForByte) {
    if (!ffglqs::DemoClockEnabled())
        GTEST_SKIP() << "the effect clock was fixed to the wall clock earlier in this process";
    using Settings = std::vector<std::pair<const char*, float>>;
    struct Case {
        const char* what;
        Settings settings;
        fxtest::Image (*input)(double t);
    };
    auto figure = [](double t) { return harnessImage(render::RenderSubject(kW, kH, t)); };
    auto disc = [](double t) { return fxtest::MakeSubject(kW, kH, float(t * 90.0)); };
    const Case cases[] = {
        {"the figure at the defaults", {}, figure},
        {"a disc at the defaults", {}, disc},
        {"the figure, long trail, raw key",
         {{"Delay", 0.2f}, {"Fade", 0.0f}, {"Haze", 1.0f}, {"Glow", 1.0f}, {"Edge_Smooth", 0.0f}},
         figure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fxtest::EffectHarness now(std::make_unique<EchoTrail>());
        fxtest::EffectHarness before(std::make_unique<KeyedReferenceEchoTrail>());
        ASSERT_TRUE(now.Init(kW, kH));
        ASSERT_TRUE(before.Init(kW, kH));
        for (const auto& [param, value] : c.settings) {
            ASSERT_TRUE(now.SetParam(param, value)) << param;
            ASSERT_TRUE(before.SetParam(param, value)) << param;
        }
        // Past the first captures, so echoes and haze show.
        for (int frame = 0; frame < 8; ++frame) {
            const double t = 1.0 + frame / 15.0;
            const fxtest::Image input = c.input(t);
            for (fxtest::EffectHarness* h : {&now, &before}) {
                h->SetInput(input);
                h->SetTime(t);
                ASSERT_EQ(h->Frame(), FF_SUCCESS);
            }
            EXPECT_EQ(fxtest::DifferingBytes(now.Read(), before.Read()), 0) << "frame " << frame;
        }
    }
}

TEST_F(EchoTrailFootage, ThePresentAtTheRingsSizeGivesThePixelsOfTheInputReadFourTimes) {
    // The present copied at the ring's size rounds to its 8 bits, where the earlier body
    // filtered the input itself: an echo's "differs from the picture" moves by at most a
    // rounding step, whose effect the steepest ramp of that test (0.04 to 0.16) multiplies
    // by up to 12: a pixel moves by at most 12 steps at the soft edge of a trail, and only
    // there (measured: at most 10, in 133 of 230400 channels). Worst cases: still and moving opaque
    // pictures, a fast keyed body, the luma key, a host texture larger than the picture and Mix at
    // 0.
    using Settings = std::vector<std::pair<const char*, float>>;
    auto walkers = [](double t) { return harnessImage(render::RenderWalkers(kW, kH, t)); };
    auto still = [](double) { return harnessImage(render::RenderWalkers(kW, kH, 0.5)); };
    auto figure = [](double t) { return harnessImage(render::RenderSubject(kW, kH, t)); };
    auto fast = [](double t) {
        return fxtest::MakeSubject(kW, kH, float(std::fmod(t, 1.0) * 400.0));
    };
    struct Case {
        const char* what;
        Settings settings;
        fxtest::Image (*input)(double t);
        int allocWidth, allocHeight;
    };
    const Case cases[] = {
        {"a still opaque picture", {}, +still, 0, 0},
        {"opaque walkers", {}, +walkers, 0, 0},
        {"a fast keyed body, full drift", {{"Drift", 1.0f}, {"Fade", 0.0f}}, +fast, 0, 0},
        {"the luma key", {{"Mask_Source", 1.0f}, {"Luma_Key", 0.4f}}, +walkers, 0, 0},
        {"a larger host texture", {{"Haze", 1.0f}}, +figure, kW + 67, kH + 45},
        {"Mix at 0", {{"Mix", 0.0f}}, +figure, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fxtest::EffectHarness now(std::make_unique<EchoTrail>());
        fxtest::EffectHarness before(std::make_unique<PerPixelReferenceEchoTrail>());
        ASSERT_TRUE(now.Init(kW, kH));
        ASSERT_TRUE(before.Init(kW, kH));
        for (const auto& [param, value] : c.settings) {
            ASSERT_TRUE(now.SetParam(param, value)) << param;
            ASSERT_TRUE(before.SetParam(param, value)) << param;
        }
        Apart worst;
        for (int frame = 0; frame < 10; ++frame) {
            const double t = 1.0 + frame / 15.0;
            const fxtest::Image input = c.input(t);
            for (fxtest::EffectHarness* h : {&now, &before}) {
                h->SetInput(input, c.allocWidth, c.allocHeight);
                h->SetTime(t);
                ASSERT_EQ(h->Frame(), FF_SUCCESS);
            }
            const Apart a = apart(now.Read(), before.Read(), 2);
            worst.largest = std::max(worst.largest, a.largest);
            worst.beyond = std::max(worst.beyond, a.beyond);
        }
        std::printf("[%s] largest %d, channels beyond 2: %d\n", c.what, worst.largest,
                    worst.beyond);
        EXPECT_LE(worst.largest, 12);
        EXPECT_LE(worst.beyond, kW * kH * 4 / 1000) << "one channel in a thousand";
    }
}

} // namespace
