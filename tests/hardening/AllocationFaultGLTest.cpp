// GPU allocation that fails part-way (out of memory on a big output): the step releases
// what it made, no GL error is left for the host, a frame that cannot draw leaves the host
// framebuffer as it was, and the next frame builds everything again. Every target creation
// of a frame is made to fail in turn, then a normal frame follows.
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "ffgl/ffglex/FFGLFBO.h"
#include "tests/memory/MemoryTestEffects.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

using fxtest::EffectHarness;
using fxtest::Image;
using Settings = std::vector<std::pair<const char*, float>>;

constexpr int W = 128, H = 16;
const float kSentinel[4] = {0.25f, 0.5f, 0.125f, 0.75f};

struct Scenario {
    const char* name;
    std::function<std::unique_ptr<CFFGLPlugin>()> make;
    Settings settings;
};

const Scenario kScenarios[] = {
    {"stabiliser, reveal and debris",
     [] { return std::make_unique<VELA_PixelUnravel>(); },
     {{"Scope", 1.0f}, {"Motion_Mode", 1.0f}, {"Material", 11.0f}, {"Debris", 1.0f}}},
    {"stabiliser, reveal and scaled target",
     [] { return std::make_unique<VELA_PixelUnravel>(); },
     {{"Scope", 1.0f}, {"Motion_Mode", 1.0f}, {"Render_Scale", 3.0f}}},
    {"history, pre and state passes",
     [] { return std::make_unique<memtest::AllMemoriesEffect>(); },
     {}},
};

class AllocationFault : public fxtest::GLTest {
protected:
    void TearDown() override { ffglex::FailTargetCreationForTesting(0); }

    static std::unique_ptr<EffectHarness> start(const Scenario& s) {
        auto h = std::make_unique<EffectHarness>(s.make());
        if (!h->Init(W, H)) return nullptr;
        for (const auto& [name, value] : s.settings) EXPECT_TRUE(h->SetParam(name, value)) << name;
        h->SetInput(fxtest::MakeSubject(W, H));
        return h;
    }

    static void fillHost(EffectHarness& h) {
        glBindFramebuffer(GL_FRAMEBUFFER, h.HostFBO());
        glClearColor(kSentinel[0], kSentinel[1], kSentinel[2], kSentinel[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    static std::vector<float> readTexture(GLuint texture, int* rows = nullptr) {
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        std::vector<float> texels(size_t(w) * size_t(h) * 4);
        if (!texels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        if (rows) *rows = h;
        return texels;
    }

    static bool untouched(const Image& img) {
        for (size_t i = 0; i < img.rgba.size(); ++i)
            if (std::fabs(img.rgba[i] - kSentinel[i % 4]) > 0.6f / 255.0f) return false;
        return true;
    }
};

TEST_F(AllocationFault, EveryTargetCreationOfAFrameMayFailAndTheNextFrameDrawsNormally) {
    int injected = 0;
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        // How many targets a first frame makes, on a fresh instance.
        long steps = 0;
        {
            auto h = start(s);
            ASSERT_TRUE(h);
            const long before = ffglex::TargetCreationsForTesting();
            ASSERT_EQ(h->Frame(), FF_SUCCESS);
            steps = ffglex::TargetCreationsForTesting() - before;
        }
        ASSERT_GT(steps, 4);
        const std::vector<int> objects = fxtest::LiveGLObjectCounts();
        for (int k = 1; k <= steps; ++k) {
            SCOPED_TRACE("failing creation " + std::to_string(k) + " of " + std::to_string(steps));
            auto h = start(s);
            ASSERT_TRUE(h);
            fillHost(*h);
            ffglex::FailTargetCreationForTesting(k);
            const FFResult first = h->Frame();
            ffglex::FailTargetCreationForTesting(0);
            ++injected;
            EXPECT_EQ(h->StateViolations(), "");
            const Image out = h->Read();
            if (first == FF_SUCCESS)
                EXPECT_EQ(fxtest::PremultipliedViolation(out), "");
            else
                EXPECT_TRUE(untouched(out)) << "a failed frame drew into the host framebuffer";
            // The next frames find everything again.
            for (int f = 1; f <= 2; ++f) {
                h->SetTime(f / 30.0);
                EXPECT_EQ(h->Frame(), FF_SUCCESS) << "frame " << f;
                EXPECT_EQ(h->StateViolations(), "") << "frame " << f;
                EXPECT_EQ(fxtest::PremultipliedViolation(h->Read()), "") << "frame " << f;
            }
            h.reset();
            EXPECT_EQ(fxtest::LiveGLObjectCounts(), objects);
        }
    }
    std::printf("allocation faults injected: %d\n", injected);
}

// A memory EchoTrail reads (history slots, glow pre-pass, haze state) that could not be made
// reads as empty: a performer standing still still gets the input back, transparent where
// it is transparent. (Echoes once read the units of a missing ring as opaque black.)
TEST_F(AllocationFault, EchoTrailDrawsAMemoryThatCouldNotBeMadeAsEmpty) {
    auto make = [&] {
        auto h = std::make_unique<EffectHarness>(std::make_unique<EchoTrail>());
        EXPECT_TRUE(h->Init(W, H));
        h->SetInput(fxtest::MakeSubject(W, H));
        return h;
    };
    long steps = 0;
    {
        auto h = make();
        const long before = ffglex::TargetCreationsForTesting();
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
        steps = ffglex::TargetCreationsForTesting() - before;
    }
    int drawn = 0;
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("failing creation " + std::to_string(k) + " of " + std::to_string(steps));
        auto h = make();
        // The target stays missing: every later frame's first creation (its retry) fails too.
        for (int f = 0; f < 6; ++f) {
            const Image in = fxtest::MakeSubject(W, H);
            h->SetInput(in);
            h->SetTime(1.0 + f * 0.15);
            ffglex::FailTargetCreationForTesting(f == 0 ? k : 1);
            const FFResult result = h->Frame();
            ffglex::FailTargetCreationForTesting(0);
            if (result != FF_SUCCESS) continue; // the fields failed: nothing drawn
            ++drawn;
            const Image out = h->Read();
            int opaqued = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    opaqued += in.At(x, y)[3] == 0.0f && out.At(x, y)[3] > 0.5f;
            EXPECT_EQ(opaqued, 0) << "frame " << f;
        }
    }
    EXPECT_GT(drawn, 0) << "no memory failure left a frame to draw";
}

TEST_F(AllocationFault, AFieldSetThatFailedPartWayIsRebuiltWhenTheSizeComesBack) {
    const Scenario plain{"plain", [] { return std::make_unique<VELA_PixelUnravel>(); }, {}};
    // The field set at 480 x 60 (the failed resize asks for 480 x 960), the mask
    // stabiliser's second element failing: the mask and blur targets were already remade.
    for (int fail : {3, 4, 5, 9}) {
        SCOPED_TRACE("failing creation " + std::to_string(fail) + " of the resized field set");
        auto h = start(plain);
        ASSERT_TRUE(h);
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
        h->Resize(16, 32);
        h->SetInput(fxtest::MakeSubject(16, 32));
        fillHost(*h);
        ffglex::FailTargetCreationForTesting(fail);
        EXPECT_EQ(h->Frame(), FF_FAIL);
        ffglex::FailTargetCreationForTesting(0);
        EXPECT_EQ(h->StateViolations(), "");
        EXPECT_TRUE(untouched(h->Read()));

        // Back at the first size, the fields equal a fresh instance's after its first frame:
        // the field set was made again from scratch, warm-ups and all.
        h->Resize(W, H);
        h->SetInput(fxtest::MakeSubject(W, H));
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
        EXPECT_EQ(h->StateViolations(), "");
        auto fresh = start(plain);
        ASSERT_TRUE(fresh);
        ASSERT_EQ(fresh->Frame(), FF_SUCCESS);
        const auto& got = static_cast<FXBase&>(h->Plugin()).GetPipeline().Fields();
        const auto& want = static_cast<FXBase&>(fresh->Plugin()).GetPipeline().Fields();
        int rows = 0;
        EXPECT_TRUE(readTexture(got.MaskField(), &rows) == readTexture(want.MaskField()));
        EXPECT_EQ(rows, 60);
        EXPECT_TRUE(readTexture(got.PhysicsField()) == readTexture(want.PhysicsField()));
        EXPECT_EQ(fresh->StateViolations(), "");
    }
}

} // namespace
