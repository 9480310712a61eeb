// How a host drives an effect on stage, as tables of cases on both effects: an output and
// its preview drawn at the same host time every host frame, a host clock that reads a
// little early now and then or stands still while the video runs, memory that could not be
// made, and looks switched mid-show. (Two contexts on two threads drawing at once are in
// tests/hardening, whose process times its passes.) Each pattern is judged against the same frames
// drawn the plain way, with the look's own difference from its input as the yardstick.
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "engine/Pipeline.h"
#include "render/Subject.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using fxtest::EffectHarness;
using fxtest::Image;
using Settings = std::vector<std::pair<const char*, float>>;
using Make = std::function<std::unique_ptr<CFFGLPlugin>()>;

constexpr double kFrame = 1.0 / 60.0;

struct Look {
    const char* name;
    Make make;
    Settings settings;
    // The picture itself moves with the effect clock (the front's drift, the numbers'
    // flicker), which here follows the host time: a clock that stands freezes it by design.
    bool animated;
};

const Look kLooks[] = {
    {"PixelUnravel", [] { return std::make_unique<VELA_PixelUnravel>(); }, {}, true},
    {"PixelUnravel motion reveal",
     [] { return std::make_unique<VELA_PixelUnravel>(); },
     {{"Scope", 1.0f}, {"Motion_Mode", 1.0f}},
     true},
    {"PixelUnravel debris",
     [] { return std::make_unique<VELA_PixelUnravel>(); },
     {{"Material", 1.0f}, {"Debris", 1.0f}},
     true},
    {"EchoTrail", [] { return std::make_unique<EchoTrail>(); }, {}, false},
    {"EchoTrail haze", [] { return std::make_unique<EchoTrail>(); }, {{"Haze", 1.0f}}, false},
};

// The running figure at `time`, premultiplied floats.
Image Subject(int width, int height, double time) {
    const host::Image in = render::RenderSubject(width, height, time);
    Image out{width, height, std::vector<float>(in.rgba.size())};
    for (size_t k = 0; k < in.rgba.size(); ++k) out.rgba[k] = in.rgba[k] / 255.0f;
    return out;
}

double MeanDifference(const Image& a, const Image& b) {
    double sum = 0.0;
    for (size_t k = 0; k < a.rgba.size(); ++k) sum += std::fabs(a.rgba[k] - b.rgba[k]);
    return sum / double(a.rgba.size());
}

class LiveShow : public fxtest::GLTest {
protected:
    void SetUp() override {
        fxtest::GLTest::SetUp();
        fxtest::FollowHostTime();
    }
    void TearDown() override { ffglex::FailTargetCreationForTesting(0); }

    static std::unique_ptr<EffectHarness> start(const Look& look, int width, int height) {
        auto h = std::make_unique<EffectHarness>(look.make());
        if (!h->Init(width, height)) return nullptr;
        for (const auto& [name, value] : look.settings)
            EXPECT_TRUE(h->SetParam(name, value)) << name;
        return h;
    }

    // One output frame: the input of `at` seconds of the figure, host time `hostTime`.
    static Image frame(EffectHarness& h, double at, double hostTime, int inW, int inH) {
        h.SetInput(Subject(inW, inH, at));
        h.SetTime(hostTime);
        EXPECT_EQ(h.Frame(), FF_SUCCESS);
        EXPECT_EQ(h.StateViolations(), "");
        return h.Read();
    }
};

// An output at 640 x 360 and a 320 x 180 preview, both at the host time of the host frame:
// each keeps its own memory, so each size's frames are those it draws alone, and a steady
// alternation makes no target.
TEST_F(LiveShow, AnOutputAndItsPreviewEachDrawAsAlone) {
    constexpr int kOutW = 640, kOutH = 360, kPrevW = 320, kPrevH = 180, kFrames = 8;
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        auto alone = start(look, kOutW, kOutH);
        auto previewAlone = start(look, kPrevW, kPrevH);
        auto both = start(look, kOutW, kOutH);
        ASSERT_TRUE(alone && previewAlone && both);
        long creations = 0;
        double worst = 0.0;
        for (int k = 0; k < kFrames; ++k) {
            const double t = 1.0 + k * kFrame;
            if (k == 3) creations = ffglex::TargetCreationsForTesting();
            const Image outAlone = frame(*alone, t, t, kOutW, kOutH);
            const Image prevAlone = frame(*previewAlone, t, t, kOutW, kOutH);
            const Image out = frame(*both, t, t, kOutW, kOutH);
            ASSERT_EQ(both->PreviewFrame(kPrevW, kPrevH), FF_SUCCESS);
            const Image preview = both->ReadPreview();
            EXPECT_EQ(both->StateViolations(), "");
            if (k < 2) continue;
            SCOPED_TRACE("frame " + std::to_string(k));
            const double outLook = MeanDifference(outAlone, Subject(kOutW, kOutH, t));
            const double prevLook = MeanDifference(prevAlone, Subject(kPrevW, kPrevH, t));
            EXPECT_LE(MeanDifference(out, outAlone), 0.25 * outLook) << "output";
            EXPECT_LE(MeanDifference(preview, prevAlone), 0.25 * prevLook) << "preview";
            worst = std::max({worst, MeanDifference(out, outAlone) / outLook,
                              MeanDifference(preview, prevAlone) / prevLook});
        }
        EXPECT_EQ(ffglex::TargetCreationsForTesting() - creations, 0)
            << "targets made once every size had drawn";
        // The preview holds what it holds drawn alone, what an instance holds once aside.
        auto memory = [](EffectHarness& h) {
            return static_cast<FXBase&>(h.Plugin()).GetPipeline().TargetBytes();
        };
        auto total = [](const fx::Pipeline::TargetMemory& m) {
            return double(m.fields + m.memoryPasses + m.effect + m.debris);
        };
        const double previewBytes = total(memory(*both)) - total(memory(*alone));
        const double fieldBytes =
            double(static_cast<FXBase&>(previewAlone->Plugin()).GetPipeline().InstanceBytes());
        EXPECT_EQ(previewBytes, total(memory(*previewAlone)) - fieldBytes);
        std::printf("%s: output and preview at most %.3f of the look from drawn alone, the "
                    "preview's memory %.2f MB\n",
                    look.name, worst, previewBytes / 1048576.0);
    }
}

// A preview whose memory targets could not be made, each in turn and for good (its retries
// fail too): it draws that memory as empty, so EchoTrail gives a performer who stands still
// back as they are, and the output's own memory and pictures are untouched.
TEST_F(LiveShow, APreviewWhoseMemoryCouldNotBeMadeDrawsItAsEmpty) {
    constexpr int kW = 320, kH = 180, kPrevW = 160, kPrevH = 90, kFrames = 4;
    const Look& look = kLooks[4]; // EchoTrail with haze: history, glow pre-pass and state
    auto previewCreations = [&] {
        auto h = start(look, kW, kH);
        frame(*h, 1.0, 1.0, kW, kH);
        const long before = ffglex::TargetCreationsForTesting();
        EXPECT_EQ(h->PreviewFrame(kPrevW, kPrevH), FF_SUCCESS);
        return ffglex::TargetCreationsForTesting() - before;
    };
    const long creations = previewCreations();
    ASSERT_GT(creations, 0);
    auto alone = start(look, kW, kH);
    std::vector<Image> outAlone;
    for (int f = 0; f < kFrames; ++f) {
        const double t = 1.0 + f * kFrame;
        outAlone.push_back(frame(*alone, 1.0, t, kW, kH));
    }
    for (long k = 1; k <= creations; ++k) {
        SCOPED_TRACE("failing creation " + std::to_string(k) + " of " + std::to_string(creations));
        auto h = start(look, kW, kH);
        for (int f = 0; f < kFrames; ++f) {
            const double t = 1.0 + f * kFrame;
            const Image out = frame(*h, 1.0, t, kW, kH);
            EXPECT_EQ(MeanDifference(out, outAlone[size_t(f)]), 0.0) << "output, frame " << f;
            ffglex::FailTargetCreationForTesting(f == 0 ? int(k) : 1);
            const FFResult result = h->PreviewFrame(kPrevW, kPrevH);
            ffglex::FailTargetCreationForTesting(0);
            ASSERT_EQ(result, FF_SUCCESS);
            EXPECT_EQ(h->StateViolations(), "");
            const Image preview = h->ReadPreview();
            EXPECT_EQ(fxtest::PremultipliedViolation(preview), "");
            // The performer stands still: transparent input stays transparent, no memory
            // read as opaque black.
            const Image in = Subject(kPrevW, kPrevH, 1.0);
            int opaqued = 0;
            for (int y = 0; y < kPrevH; ++y)
                for (int x = 0; x < kPrevW; ++x)
                    opaqued += in.At(x, y)[3] == 0.0f && preview.At(x, y)[3] > 0.5f;
            EXPECT_EQ(opaqued, 0) << "preview, frame " << f;
        }
    }
}

// Looks switched mid-show while an output and its preview draw: no switch builds a program
// after the instance's initialisation (every build starts there, and a second size takes
// its programs from the cache), and every frame of both is valid.
TEST_F(LiveShow, EverySwitchMidShowBuildsNothingAtEitherSize) {
    constexpr int kW = 320, kH = 180, kPrevW = 160, kPrevH = 90;
    auto h = start(kLooks[0], kW, kH);
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->SetParam("Scope", 1.0f));
    std::vector<Settings> switches;
    for (int m = 2; m < 12; ++m) switches.push_back({{"Material", float(m)}, {"Debris", 1.0f}});
    switches.push_back({{"Material", 0.0f}, {"Studio_3D", 1.0f}});
    switches.push_back({{"Studio_3D", 0.0f}, {"Volume_3D", 1.0f}});
    switches.push_back({{"Volume_3D", 0.0f}, {"Motion_Mode", 1.0f}});
    switches.push_back({{"Motion_Mode", 0.0f}, {"Render_Scale", 3.0f}});
    const long builds = ffglex::ProgramBuildCount(); // all started at initialisation
    double t = 1.0;
    for (const Settings& change : switches) {
        SCOPED_TRACE(std::string(change.back().first) + " " + std::to_string(change.back().second));
        for (const auto& [name, value] : change) ASSERT_TRUE(h->SetParam(name, value)) << name;
        for (int f = 0; f < 2; ++f, t += kFrame) {
            const Image out = frame(*h, t, t, kW, kH);
            EXPECT_EQ(fxtest::PremultipliedViolation(out), "");
            ASSERT_EQ(h->PreviewFrame(kPrevW, kPrevH), FF_SUCCESS);
            EXPECT_EQ(h->StateViolations(), "");
            EXPECT_EQ(fxtest::PremultipliedViolation(h->ReadPreview()), "");
        }
    }
    EXPECT_EQ(ffglex::ProgramBuildCount(), builds);
}

// Three sizes in every host frame (two outputs and a preview), each at the host time of the
// host frame: each keeps its own memory, so each draws its frames as alone. A fourth size
// finds every lane drawn in this host frame and draws without memory, valid, taking no
// lane over.
TEST_F(LiveShow, ThreeSizesEachDrawAsAloneAndAFourthDrawsWithoutMemory) {
    constexpr int kW = 320, kH = 180, kFrames = 6;
    const fx::Size others[] = {{256, 144}, {160, 90}, {120, 68}};
    static_assert(fx::Pipeline::kLanes == 3);
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        const bool fourth = &look == &kLooks[4];
        auto both = start(look, kW, kH);
        auto alone = start(look, kW, kH);
        std::unique_ptr<EffectHarness> sizeAlone[2] = {start(look, kW, kH), start(look, kW, kH)};
        ASSERT_TRUE(both && alone && sizeAlone[0] && sizeAlone[1]);
        double worst = 0.0;
        for (int k = 0; k < kFrames; ++k) {
            const double t = 1.0 + k * kFrame;
            const Image outAlone = frame(*alone, t, t, kW, kH);
            const Image out = frame(*both, t, t, kW, kH);
            for (int i = 0; i < (fourth ? 3 : 2); ++i) {
                ASSERT_EQ(both->PreviewFrame(others[i].width, others[i].height), FF_SUCCESS);
                EXPECT_EQ(both->StateViolations(), "");
                const Image drawn = both->ReadPreview();
                EXPECT_EQ(fxtest::PremultipliedViolation(drawn), "");
                const fx::Pipeline& pipeline = static_cast<FXBase&>(both->Plugin()).GetPipeline();
                EXPECT_EQ(pipeline.DrewWithoutMemory(), i == 2);
                if (i == 2) continue;
                // The same size drawn by an instance that draws nothing else.
                sizeAlone[i]->SetInput(Subject(kW, kH, t));
                sizeAlone[i]->SetTime(t);
                ASSERT_EQ(sizeAlone[i]->PreviewFrame(others[i].width, others[i].height),
                          FF_SUCCESS);
                if (k < 2) continue;
                const Image drawnAlone = sizeAlone[i]->ReadPreview();
                const double lookDifference =
                    MeanDifference(drawnAlone, Subject(others[i].width, others[i].height, t));
                EXPECT_LE(MeanDifference(drawn, drawnAlone), 0.25 * lookDifference)
                    << others[i].width << "x" << others[i].height << ", frame " << k;
            }
            if (k < 2) continue;
            const double lookDifference = MeanDifference(outAlone, Subject(kW, kH, t));
            EXPECT_LE(MeanDifference(out, outAlone), 0.25 * lookDifference) << "frame " << k;
            worst = std::max(worst, MeanDifference(out, outAlone) / lookDifference);
        }
        std::printf("%s: the output among three sizes at most %.3f of the look from alone\n",
                    look.name, worst);
    }
}

// Host clocks that do not run smoothly, against the same video under a smooth clock. The
// frames judged are those after the clock misbehaved; the look's yardstick is its own
// difference from its input under the smooth clock.
TEST_F(LiveShow, AClockThatStumblesOrStandsMovesTheMemoriesOnAsARunningOne) {
    constexpr int kW = 320, kH = 180;
    struct Clock {
        const char* name;
        int frames;
        std::function<double(int)> video;    // seconds of the figure shown at frame k
        std::function<double(int)> hostTime; // what the host reports at frame k
        std::function<bool(int)> judged;
        bool stands;
    };
    const Clock clocks[] = {
        // Every fourth frame reads 20 ms early, 3 ms behind the frame before.
        {"stumbling", 16, [](int k) { return 1.0 + k * kFrame; },
         [](int k) { return 1.0 + k * kFrame - (k % 4 == 3 ? 0.02 : 0.0); },
         [](int k) { return k >= 4 && k % 4 == 0; }, false},
        // A paused transport: the performer moves, then stands still for 24 frames.
        {"standing", 32, [](int k) { return 1.0 + std::min(k, 8) * kFrame; },
         [](int) { return 1.0; }, [](int k) { return k == 31; }, true},
        // Host time in milliseconds.
        {"milliseconds", 72, [](int k) { return 1.0 + k * kFrame; },
         [](int k) { return 1000.0 + k * 1000.0 * kFrame; }, [](int k) { return k >= 66; }, false},
        // Host time ticked per frame of a 30 fps clip drawn at 60: judged where the two
        // clocks read alike (the animated looks follow the host time).
        {"half rate", 72, [](int k) { return 1.0 + k * kFrame; },
         [](int k) { return 1.0 + (k - k % 2) * kFrame; },
         [](int k) { return k >= 64 && k % 2 == 0; }, false},
    };
    for (const Clock& clock : clocks) {
        for (const Look& look : kLooks) {
            if (clock.stands && look.animated) continue;
            // The long runs: one look of each plugin (EchoTrail with all three memories).
            if (clock.frames > 32 && &look != &kLooks[0] && &look != &kLooks[4]) continue;
            SCOPED_TRACE(std::string(clock.name) + ", " + look.name);
            auto smooth = start(look, kW, kH);
            auto uneven = start(look, kW, kH);
            ASSERT_TRUE(smooth && uneven);
            double worst = 0.0;
            for (int k = 0; k < clock.frames; ++k) {
                const double at = clock.video(k);
                const Image a = frame(*smooth, at, 1.0 + k * kFrame, kW, kH);
                const Image b = frame(*uneven, at, clock.hostTime(k), kW, kH);
                if (!clock.judged(k)) continue;
                SCOPED_TRACE("frame " + std::to_string(k));
                const double lookDifference = MeanDifference(a, Subject(kW, kH, at));
                EXPECT_LE(MeanDifference(a, b), 0.25 * lookDifference);
                worst = std::max(worst, MeanDifference(a, b) / lookDifference);
            }
            std::printf("%s, %s: at most %.3f of the look from the smooth clock\n", clock.name,
                        look.name, worst);
        }
    }
}

} // namespace
