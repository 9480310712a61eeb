// An effect dropped onto a playing clip (FX_WAIT_FOR_BUILDS not set): GL initialisation
// builds nothing, each frame spends at most one unit of work (a program's build or its first
// draw into a format), frames before the look is whole draw the input untouched, and the
// programs stay with their context, warm, for whichever instance comes next.
//
// Each case runs under a context key of its own (fxgl::SetContextKeyForTesting), so the
// program cache starts empty for it as in a fresh context, and drops what it kept after.
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "engine/FXBase.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "gpu/BuildGate.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int W = 96, H = 54;
constexpr int kMaxFrames = 80; // a whole look comes well within this

class LiveBuilds : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() { fxtest::FollowHostTime(); }
    void SetUp() override {
        fxtest::GLTest::SetUp();
        fxgl::SetContextKeyForTesting(&key_);
    }
    void TearDown() override {
        ffglex::ReleaseKeptPrograms();
        fxgl::SetContextKeyForTesting(nullptr);
    }

    static std::unique_ptr<fxtest::EffectHarness>
    start(GLenum hostFormat = GL_RGBA8,
          std::unique_ptr<FXBase> effect = std::make_unique<VELA_PixelUnravel>()) {
        auto h = std::make_unique<fxtest::EffectHarness>(std::move(effect));
        h->SetWaitForBuilds(false);
        h->SetHostFormat(hostFormat);
        if (!h->Init(W, H)) return nullptr;
        h->SetInput(fxtest::MakeSubject(W, H));
        // The plain look: no debris, studio look, reveal or render scale.
        for (const char* name : {"Material", "Studio_3D", "Motion_Mode", "Render_Scale"})
            h->SetParam(name, 0.0f);
        h->SetParam("Scope", 1.0f);
        return h;
    }
    static const fx::Pipeline& pipeline(fxtest::EffectHarness& h) {
        return dynamic_cast<FXBase&>(h.Plugin()).GetPipeline();
    }
    struct Frame {
        bool partial = false;
        uint64_t units = 0; // units of work the frame took
        fxtest::Image picture;
    };
    static Frame frame(fxtest::EffectHarness& h, int n) {
        const uint64_t before = fx::UnitsTaken();
        h.SetTime(1.0 + n / 60.0);
        EXPECT_EQ(h.Frame(), FF_SUCCESS);
        EXPECT_EQ(h.StateViolations(), "") << "frame " << n;
        Frame f;
        f.units = fx::UnitsTaken() - before;
        f.partial = pipeline(h).LastFrame().partial;
        f.picture = h.Read();
        EXPECT_EQ(fxtest::PremultipliedViolation(f.picture), "") << "frame " << n;
        return f;
    }
    // Frames until the look is whole (or kMaxFrames); the index of the first whole frame.
    static int untilWhole(fxtest::EffectHarness& h, std::vector<Frame>* frames = nullptr) {
        for (int n = 0; n < kMaxFrames; ++n) {
            Frame f = frame(h, n);
            const bool whole = !f.partial;
            if (frames) frames->push_back(std::move(f));
            if (whole) return n;
        }
        return -1;
    }

    int key_ = 0;
};

// Until its look is whole an instance draws its input untouched (valid premultiplied colour,
// never black), each frame spending at most one unit; the drawing program is then warm in
// the host framebuffer's own format and no other.
TEST_F(LiveBuilds, FramesBeforeTheLookDrawTheInputAndEachFormatWarmsOnItsOwn) {
    const fxtest::Image input = fxtest::MakeSubject(W, H);
    const GLenum formats[] = {GL_RGBA8, GL_RGBA16F, GL_RGBA32F};
    for (const GLenum format : formats) {
        SCOPED_TRACE(format);
        const long builds = ffglex::ProgramBuildCount();
        auto h = start(format);
        ASSERT_TRUE(h);
        // The input copy alone, a tiny program: frames show the input through it.
        EXPECT_LE(ffglex::ProgramBuildCount(), builds + 1) << "instantiation built the look";
        std::vector<Frame> frames;
        const int whole = untilWhole(*h, &frames);
        ASSERT_GT(whole, 0) << "the look never became whole";
        for (size_t n = 0; n < frames.size(); ++n) {
            EXPECT_LE(frames[n].units, 1u) << "frame " << n;
            if (frames[n].partial)
                EXPECT_EQ(fxtest::DifferingBytes(frames[n].picture, input), 0) << "frame " << n;
        }
        EXPECT_NE(fxtest::DifferingBytes(frames.back().picture, input), 0) << "no effect drawn";
        const auto& program = dynamic_cast<FXBase&>(h->Plugin()).GetEffectProgram();
        const fx::EffectProgram::Build drawing = program.IsReady(fx::EffectProgram::kRest)
                                                     ? fx::EffectProgram::kRest
                                                     : fx::EffectProgram::kFull;
        for (const GLenum other : formats)
            EXPECT_EQ(program.Get(drawing).Program().IsWarm(fx::FormatBit(other)), other == format)
                << "warm in " << other;
        h.reset();
        // The next format starts cold again.
        ffglex::ReleaseKeptPrograms();
    }
}

// A float clip holds what a host may send (above 1, rgb over alpha, NaN): the frames before
// the look show it as valid premultiplied colour.
TEST_F(LiveBuilds, FramesBeforeTheLookShowAFloatClipAsValidColour) {
    auto h = start(GL_RGBA32F);
    ASSERT_TRUE(h);
    const float kinds[3][4] = {
        {4.0f, 2.0f, 0.5f, 1.0f}, {0.9f, 0.9f, 0.9f, 0.2f}, {NAN, 0.5f, 0.5f, 1.0f}};
    std::vector<float> rgba(size_t(W) * H * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::copy(kinds[(i / 4) % 3], kinds[(i / 4) % 3] + 4, &rgba[i]);
    const GLuint texture = fxtest::MakeTexture(W, H, rgba);
    h->SetInputTexture(texture, W, H);
    h->SetTime(1.0);
    ASSERT_EQ(h->Frame(), FF_SUCCESS);
    ASSERT_TRUE(pipeline(*h).LastFrame().partial) << "the look was whole at once";
    std::vector<float> out(rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, h->HostFBO());
    glReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (size_t i = 0; i < out.size(); i += 4) {
        const float a = out[i + 3];
        ASSERT_TRUE(std::isfinite(a) && a >= 0.0f && a <= 1.0f) << "pixel " << i / 4;
        for (int c = 0; c < 3; ++c)
            ASSERT_TRUE(std::isfinite(out[i + c]) && out[i + c] >= 0.0f && out[i + c] <= a)
                << "pixel " << i / 4 << " channel " << c;
    }
    h.reset();
    glDeleteTextures(1, &texture);
}

// EchoTrail's memory passes (history, pre, state) come in the same way.
TEST_F(LiveBuilds, EchoTrailsMemoriesComeOneUnitAFrame) {
    const fxtest::Image input = fxtest::MakeSubject(W, H);
    auto h = start(GL_RGBA8, std::make_unique<EchoTrail>());
    ASSERT_TRUE(h);
    std::vector<Frame> frames;
    ASSERT_GT(untilWhole(*h, &frames), 0);
    for (size_t n = 0; n < frames.size(); ++n) {
        EXPECT_LE(frames[n].units, 1u) << "frame " << n;
        if (frames[n].partial)
            EXPECT_EQ(fxtest::DifferingBytes(frames[n].picture, input), 0) << "frame " << n;
    }
}

// Instances after the first in a context: one made again after the first was released, and
// one made beside another that has not drawn yet and drawing first. Each finds every
// program built and warm: no build, no unit, the look whole on its first frame.
TEST_F(LiveBuilds, ALaterInstanceInTheContextBuildsAndWarmsNothing) {
    {
        auto first = start();
        ASSERT_TRUE(first);
        ASSERT_GE(untilWhole(*first), 0);
    }
    const long builds = ffglex::ProgramBuildCount();
    const uint64_t units = fx::UnitsTaken();
    auto again = start();
    ASSERT_TRUE(again);
    EXPECT_EQ(untilWhole(*again), 0) << "re-added";
    again.reset();
    EXPECT_EQ(ffglex::ProgramBuildCount(), builds);
    EXPECT_EQ(fx::UnitsTaken(), units);

    // A fresh context: the instance made second draws first, then the one made first.
    ffglex::ReleaseKeptPrograms();
    auto idle = start();
    auto second = start();
    ASSERT_TRUE(idle && second);
    std::vector<Frame> frames;
    ASSERT_GT(untilWhole(*second, &frames), 0);
    for (size_t n = 0; n < frames.size(); ++n) EXPECT_LE(frames[n].units, 1u) << "frame " << n;
    const long afterSecond = ffglex::ProgramBuildCount();
    EXPECT_EQ(untilWhole(*idle), 0) << "the instance made first, drawing second";
    EXPECT_EQ(ffglex::ProgramBuildCount(), afterSecond);
}

// Two instances drawing in the same host frames share the context's one unit per frame.
TEST_F(LiveBuilds, InstancesInOneContextShareOneUnitPerHostFrame) {
    auto a = start();
    auto b = start();
    ASSERT_TRUE(a && b);
    bool aWhole = false, bWhole = false;
    for (int n = 0; n < kMaxFrames && !(aWhole && bWhole); ++n) {
        const uint64_t before = fx::UnitsTaken();
        aWhole = !frame(*a, n).partial;
        bWhole = !frame(*b, n).partial;
        EXPECT_LE(fx::UnitsTaken() - before, 1u) << "host frame " << n;
    }
    EXPECT_TRUE(aWhole && bWhole);
}

} // namespace
