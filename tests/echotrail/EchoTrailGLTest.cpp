// Orv EchoTrail through the FFGL host in strict mode, on the real driver: where each echo
// comes from, what a still picture and "Mix" at 0 give, how the haze fades and restarts,
// valid output for any parameter value, and both Orv plugins drawing in one GL context.
#include "tests/support/GLTest.h"
#include "host/PluginHost.h"
#include "render/Subject.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace {

using host::Image;
using host::PluginHost;

constexpr int kW = 320, kH = 180;

Image render(PluginHost& host, const Image& in, double time) {
    host::Frame f;
    f.time = time;
    f.inputs = {&in};
    auto out = host.Render(f);
    EXPECT_TRUE(out.ok()) << "t = " << time << ": " << out.error();
    return out ? std::move(*out) : Image::Blank(in.width, in.height);
}

// Largest channel difference between two pictures of one size.
int maxDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (size_t k = 0; k < a.rgba.size(); ++k)
        worst = std::max(worst, std::abs(int(a.rgba[k]) - int(b.rgba[k])));
    return worst;
}

int invalidPremultiplied(const Image& img) {
    int invalid = 0;
    for (size_t k = 0; k < img.rgba.size(); k += 4)
        for (int c = 0; c < 3; ++c) invalid += img.rgba[k + size_t(c)] > img.rgba[k + 3];
    return invalid;
}

class EchoTrailPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Frames follow the host time, so runs repeat exactly; read once per process.
        fxtest::FollowHostTime();
    }

    static std::unique_ptr<PluginHost> open(const char* path, host::HostOptions options = {}) {
        auto opened = PluginHost::Open(hosttest::BuildPath(path), std::move(options));
        EXPECT_TRUE(opened.ok()) << opened.error();
        return opened ? std::move(*opened) : nullptr;
    }

    // An instance at kW x kH with the given parameters set by name.
    static std::unique_ptr<PluginHost>
    start(std::vector<std::pair<const char*, float>> values = {}) {
        auto host = open(ECHO_PLUGIN_PATH);
        if (!host) return nullptr;
        EXPECT_TRUE(host->Instantiate(kW, kH).ok());
        for (const auto& [name, value] : values) set(*host, name, value);
        return host;
    }

    static void set(PluginHost& host, const char* name, float value) {
        const host::ParamInfo* p = host.FindParameter(name);
        ASSERT_TRUE(p) << name;
        ASSERT_TRUE(host.SetParameter(p->index, value).ok()) << name;
    }
};

// --- echoes -------------------------------------------------------------------------------

// One 16 x 16 marker per capture step, each step its own colour, moving right by 36 pixels.
constexpr int kStepPixels = 36, kMarker = 16;
const uint8_t kStepColour[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},  {255, 255, 0},
                                  {0, 255, 255}, {255, 0, 255}, {255, 128, 0}};
int markerX(int step) {
    return 24 + step * kStepPixels;
}

Image markerPicture(int step) {
    Image img = Image::Blank(kW, kH);
    for (int y = kH / 2 - kMarker / 2; y < kH / 2 + kMarker / 2; ++y)
        for (int x = markerX(step) - kMarker / 2; x < markerX(step) + kMarker / 2; ++x) {
            uint8_t* p = img.Pixel(x, y);
            for (int c = 0; c < 3; ++c) p[c] = kStepColour[step][c];
            p[3] = 255;
        }
    return img;
}

// What the output shows at the centre of step s's marker.
const uint8_t* atMarker(const Image& img, int step) {
    return img.Pixel(markerX(step), kH / 2);
}

// Echoes in their own colours, at full strength, without drift or haze.
const std::vector<std::pair<const char*, float>> kPlainEchoes = {
    {"Delay", 0.06f}, {"Fade", 0.0f}, {"Tint", 0.0f}, {"Drift", 0.0f}, {"Haze", 0.0f}};

// Captures at every step (0.0625 s apart, steps 0 to 5), then a frame between captures with
// the marker at step 6.
Image afterSixCaptures(PluginHost& host) {
    auto renderAt = [&host](int step, double t) {
        host::Frame f;
        const Image in = markerPicture(step);
        f.time = t;
        f.inputs = {&in};
        auto out = host.Render(f);
        EXPECT_TRUE(out.ok()) << out.error();
        return out ? std::move(*out) : Image::Blank(kW, kH);
    };
    for (int step = 0; step <= 5; ++step) renderAt(step, step * 0.0625);
    return renderAt(6, 5 * 0.0625 + 0.03);
}

TEST_F(EchoTrailPlugin, EchoKShowsTheInputCapturedKDelaysAgo) {
    auto host = start(kPlainEchoes);
    ASSERT_TRUE(host);
    const Image out = afterSixCaptures(*host);
    // The current marker, then echo k at step 6 - k in that step's own colour.
    for (int step = 2; step <= 6; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const uint8_t* p = atMarker(out, step);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], kStepColour[step][c], 3) << "channel " << c;
        EXPECT_GE(p[3], 252);
    }
    // Five captures back is beyond the ring: nothing there.
    EXPECT_LE(atMarker(out, 1)[3], 2);
    EXPECT_LE(atMarker(out, 0)[3], 2);
    EXPECT_TRUE(host->Violations().empty());
}

TEST_F(EchoTrailPlugin, OneEchoShowsOnlyTheNewest) {
    auto params = kPlainEchoes;
    params.push_back({"Echoes", 1.0f});
    auto host = start(params);
    ASSERT_TRUE(host);
    const Image out = afterSixCaptures(*host);
    for (int step : {5, 6}) {
        const uint8_t* p = atMarker(out, step);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], kStepColour[step][c], 3) << "step " << step;
    }
    for (int step = 0; step <= 4; ++step) EXPECT_LE(atMarker(out, step)[3], 2) << "step " << step;
}

// --- still picture and Mix ------------------------------------------------------------------

TEST_F(EchoTrailPlugin, AStillPictureComesBackUnchangedWhateverTheKey) {
    // The subject frozen mid-stride, by alpha (default), over the full frame, by luma
    // (opaque, so the key decides) and opaque by alpha (the moving parts are the subject).
    // Without edge smoothing, whose steadied copy of the input turns its faintest pixels
    // black: what is checked here is the trail.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> params;
        bool opaque;
    };
    const Case cases[] = {{"person by alpha", {{"Edge_Smooth", 0.0f}}, false},
                          {"full frame", {{"Scope", 0.0f}}, false},
                          {"luma key", {{"Mask_Source", 1.0f}, {"Edge_Smooth", 0.0f}}, true},
                          {"opaque by alpha", {{"Edge_Smooth", 0.0f}}, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto host = start(k.params);
        ASSERT_TRUE(host);
        Image in = render::RenderSubject(kW, kH, 0.4);
        if (k.opaque)
            for (size_t i = 3; i < in.rgba.size(); i += 4) in.rgba[i] = 255;
        int worst = 0;
        // Past the first captures: the ring (4 x 0.1 s) has turned over twice.
        for (int i = 0; i < 8; ++i)
            worst = std::max(worst, maxDifference(render(*host, in, i * 0.15), in));
        EXPECT_LE(worst, 1);
        EXPECT_TRUE(host->Violations().empty());
    }
}

TEST_F(EchoTrailPlugin, MixAtZeroHandsTheInputBack) {
    // Without edge smoothing the frame's input is the host's texture itself (with it, the
    // engine's steadied copy, whose alpha lags at moving edges).
    auto host = start({{"Mix", 0.0f}, {"Edge_Smooth", 0.0f}});
    ASSERT_TRUE(host);
    for (int i = 0; i < 6; ++i) {
        const Image in = render::RenderSubject(kW, kH, i / 30.0);
        EXPECT_EQ(maxDifference(render(*host, in, i / 30.0), in), 0) << "frame " << i;
    }
}

// --- haze -----------------------------------------------------------------------------------

// A bright opaque disc of radius 14 px on transparent, centred at x.
Image disc(double x) {
    Image img = Image::Blank(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int px = 0; px < kW; ++px) {
            const double d = std::hypot(px + 0.5 - x, y + 0.5 - kH / 2.0);
            const double a = std::clamp(14.5 - d, 0.0, 1.0);
            uint8_t* p = img.Pixel(px, y);
            p[0] = uint8_t(std::lround(230 * a));
            p[1] = uint8_t(std::lround(200 * a));
            p[2] = uint8_t(std::lround(150 * a));
            p[3] = uint8_t(std::lround(255 * a));
        }
    return img;
}

// Summed output alpha (0..1 per pixel) farther than 12 px outside the disc at x: the trail.
double trailEnergy(const Image& out, double x) {
    double sum = 0;
    for (int y = 0; y < kH; ++y)
        for (int px = 0; px < kW; ++px)
            if (std::hypot(px + 0.5 - x, y + 0.5 - kH / 2.0) > 14.0 + 12.0)
                sum += out.Pixel(px, y)[3] / 255.0;
    return sum;
}

// Haze only: one echo, faded at once, so what trails is the haze.
const std::vector<std::pair<const char*, float>> kHazeOnly = {{"Echoes", 1.0f}, {"Fade", 0.35f}};

// The disc crosses the picture at 150 px/s for one second at 15 fps, from x = 70.
double moveDisc(PluginHost& host, double t0, Image* last) {
    double x = 70;
    for (int i = 0; i <= 15; ++i) {
        x = 70 + 150.0 * i / 15.0;
        *last = render(host, disc(x), t0 + i / 15.0);
    }
    return x;
}

TEST_F(EchoTrailPlugin, TheHazeFadesAwayOnceTheSubjectStopsAtOneRateWhateverTheFrameRate) {
    // The same moving second, then the disc stands still: at 15 fps for two seconds, and at
    // 30 fps for the first third of a second.
    double moving[2] = {}, third[2] = {};
    std::vector<double> seconds;
    for (int run = 0; run < 2; ++run) {
        const int fps = run == 0 ? 15 : 30;
        SCOPED_TRACE(fps);
        auto host = start(kHazeOnly);
        ASSERT_TRUE(host);
        Image out;
        const double x = moveDisc(*host, 0.0, &out);
        moving[run] = trailEnergy(out, x);
        EXPECT_GT(moving[run], 60.0) << "a moving outline leaves haze behind";
        const int frames = run == 0 ? 2 * fps : fps / 3;
        for (int i = 1; i <= frames; ++i) {
            out = render(*host, disc(x), 1.0 + double(i) / fps);
            if (i == fps / 3) third[run] = trailEnergy(out, x);
            if (run == 0 && i % fps == 0) seconds.push_back(trailEnergy(out, x));
        }
    }
    EXPECT_LT(third[0], moving[0] * 0.8);
    EXPECT_NEAR(third[1], third[0], third[0] * 0.2) << "the same decay per second at 30 fps";
    ASSERT_EQ(seconds.size(), 2u);
    EXPECT_LT(seconds[0], moving[0] * 0.4) << "after one second, from " << moving[0];
    EXPECT_LT(seconds[1], moving[0] * 0.05) << "after two seconds: nearly empty";
}

TEST_F(EchoTrailPlugin, AJumpInHostTimeStartsTheTrailAfresh) {
    for (double jump : {10.0, -0.9}) {
        SCOPED_TRACE(jump);
        auto host = start({});
        ASSERT_TRUE(host);
        Image out;
        const double x = moveDisc(*host, 2.0, &out);
        const double before = trailEnergy(out, x);
        EXPECT_GT(before, 60.0);
        // The disc carries on moving; only the clock jumps.
        out = render(*host, disc(x + 5.0), 3.0 + jump);
        EXPECT_LT(trailEnergy(out, x + 5.0), before * 0.03);
    }
}

// --- any parameter value --------------------------------------------------------------------

TEST_F(EchoTrailPlugin, OutputStaysValidPremultipliedForAnyParameterValue) {
    const char* const own[] = {"Echoes", "Delay", "Fade", "Drift", "Tint", "Haze", "Glow", "Mix"};
    for (float value : {-1e9f, 0.0f, 1.0f, 1e9f}) {
        SCOPED_TRACE(value);
        auto host = start();
        ASSERT_TRUE(host);
        for (const char* name : own) set(*host, name, value);
        // Not a number is refused and the value before it stays.
        const uint32_t mix = host->FindParameter("Mix")->index;
        EXPECT_FALSE(host->SetParameter(mix, std::numeric_limits<float>::quiet_NaN()).ok());
        EXPECT_EQ(*host->GetParameter(mix), value);
        for (int i = 0; i < 3; ++i) {
            const double t = 0.3 + i / 10.0;
            EXPECT_EQ(invalidPremultiplied(render(*host, render::RenderSubject(kW, kH, t), t)), 0)
                << "frame " << i;
        }
    }
}

// --- two plugins, one context ---------------------------------------------------------------

TEST_F(EchoTrailPlugin, BothOrvPluginsDrawSideBySideInOneContext) {
    const int frames = 5;
    auto input = [](int i) { return render::RenderSubject(kW, kH, 0.2 + i / 30.0); };
    // Each plugin alone, in a context of its own.
    std::vector<Image> echoAlone, unravelAlone;
    {
        auto echo = start();
        auto unravel = open(ORV_PLUGIN_PATH);
        ASSERT_TRUE(echo && unravel);
        ASSERT_TRUE(unravel->Instantiate(kW, kH).ok());
        for (int i = 0; i < frames; ++i) {
            echoAlone.push_back(render(*echo, input(i), 0.2 + i / 30.0));
            unravelAlone.push_back(render(*unravel, input(i), 0.2 + i / 30.0));
        }
    }
    // Both libraries in one context, instances interleaved frame by frame as a VJ host
    // composites a layer through each.
    auto echo = start();
    ASSERT_TRUE(echo);
    host::HostOptions shared;
    shared.context = echo->Context();
    ASSERT_TRUE(shared.context);
    auto unravel = open(ORV_PLUGIN_PATH, shared);
    ASSERT_TRUE(unravel);
    ASSERT_TRUE(unravel->Instantiate(kW, kH).ok());
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(maxDifference(render(*echo, input(i), 0.2 + i / 30.0), echoAlone[size_t(i)]), 0);
        EXPECT_EQ(
            maxDifference(render(*unravel, input(i), 0.2 + i / 30.0), unravelAlone[size_t(i)]), 0);
    }
    EXPECT_TRUE(echo->Violations().empty());
    EXPECT_TRUE(unravel->Violations().empty());
    // One goes away; the other keeps drawing in the context they shared.
    echo.reset();
    const Image after = render(*unravel, input(frames), 0.2 + frames / 30.0);
    EXPECT_EQ(invalidPremultiplied(after), 0);
    EXPECT_TRUE(unravel->Violations().empty());
}

TEST_F(EchoTrailPlugin, RegistersAsAHostListsIt) {
    auto host = open(ECHO_PLUGIN_PATH);
    ASSERT_TRUE(host);
    const auto& info = host->Info();
    EXPECT_EQ(info.name, "Orv EchoTrail");
    EXPECT_EQ(info.id, "K7E1");
    EXPECT_EQ(info.type, FF_EFFECT);
    EXPECT_EQ(info.apiMajor, 2u);
    EXPECT_EQ(info.apiMinor, 1u);
    EXPECT_EQ(info.versionMajor, 1u);
    EXPECT_EQ(info.versionMinor, 0u);
    EXPECT_EQ(info.minInputs, 1u);
    EXPECT_EQ(info.maxInputs, 1u);
    ASSERT_EQ(info.params.size(), 22u);
    const char* const own[] = {"Echoes", "Delay", "Fade", "Drift", "Tint", "Haze", "Glow", "Mix"};
    for (size_t i = 0; i < std::size(own); ++i) EXPECT_EQ(info.params[i].displayName, own[i]);
}

} // namespace
