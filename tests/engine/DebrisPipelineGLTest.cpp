// Debris inside the frame pipeline: when it runs, what it leaves alone, and how it fails.
#include "debris/Debris.h"
#include "ffgl/ffglqs/Clock.h"
#include "effects/PixelUnravel.h"
#include "ffgl/ffglex/FFGLFBO.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cmath>

namespace {

// The four stage targets' life channel, read back: pieces alive (life > 0).
int livePieces(const fx::debris::DebrisSystem& debris) {
    const auto stats = debris.GetStats();
    if (!stats.stage1) return 0;
    std::vector<float> s1(96 * 4);
    glBindTexture(GL_TEXTURE_2D, stats.stage1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, s1.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int live = 0;
    for (int i = 0; i < 96; ++i) live += s1[i * 4] > 0.0f;
    return live;
}

class DebrisPipeline : public fxtest::GLTest {
protected:
    // A wide picture keeps the fields small for the software rasteriser.
    static constexpr int W = 192, H = 64;
    // Effect clocks follow the host time, so two runs see the same times; read once per process.
    static void SetUpTestSuite() { fxtest::FollowHostTime(); }
    void SetUp() override {
        fxtest::GLTest::SetUp();
        auto effect = std::make_unique<VELA_PixelUnravel>();
        fx_ = effect.get();
        h_ = std::make_unique<fxtest::EffectHarness>(std::move(effect));
        ASSERT_TRUE(h_->Init(W, H));
        h_->SetParam("Scope", 1.0f);
        h_->SetParam("Edge_Smooth", 0.0f);
    }
    // The subject sweeping right fast, from frame f on.
    void frame(int f, float speed = 6.0f) {
        h_->SetInput(fxtest::MakeSubject(W, H, f * speed));
        h_->SetTime(f / 30.0);
        ASSERT_EQ(h_->Frame(), FF_SUCCESS);
        EXPECT_EQ(fxtest::PremultipliedViolation(h_->Read()), "");
    }
    const fx::debris::DebrisSystem& debris() const { return fx_->GetPipeline().Debris(); }
    FXBase* fx_ = nullptr;
    std::unique_ptr<fxtest::EffectHarness> h_;
};

TEST_F(DebrisPipeline, NoneOrATinyAmountRunsNothing) {
    const struct { float material, amount; } off[] = {{0.0f, 1.0f}, {11.0f, 0.001f}};
    for (const auto& c : off) {
        h_->SetParam("Material", c.material);
        h_->SetParam("Debris", c.amount);
        frame(0);
        EXPECT_FALSE(fx_->GetPipeline().LastFrame().debris);
        EXPECT_EQ(debris().GetStats().frames, 0u);
    }
}

TEST_F(DebrisPipeline, AMovingSubjectShedsPiecesThatSurviveAPause) {
    h_->SetParam("Material", 11.0f); // "Digital"
    h_->SetParam("Debris", 1.0f);
    frame(0);
    ASSERT_TRUE(fx_->GetPipeline().LastFrame().debris);
    EXPECT_FLOAT_EQ(debris().GetStats().seed, 1.61803f);
    EXPECT_EQ(livePieces(debris()), 0); // a fresh state: 96 free slots
    int live = 0;
    for (int f = 1; f < 8 && live == 0; ++f) {
        frame(f);
        live = livePieces(debris());
    }
    EXPECT_GT(live, 0);
    EXPECT_TRUE(debris().GetStats().listedTiles);

    // Switched off, nothing moves: state, clock and counter stand still.
    const auto before = debris().GetStats();
    h_->SetParam("Material", 0.0f);
    frame(9);
    frame(10);
    const auto paused = debris().GetStats();
    EXPECT_EQ(paused.frames, before.frames);
    EXPECT_EQ(paused.clock, before.clock);
    EXPECT_EQ(livePieces(debris()), live);
    // Back on, the pieces carry on from where they stopped.
    h_->SetParam("Material", 1.0f); // "Auto" is this effect's "Digital"
    frame(11, 0.0f);
    EXPECT_EQ(debris().GetStats().frames, before.frames + 1);
    EXPECT_GT(livePieces(debris()), 0);
    EXPECT_EQ(h_->StateViolations(), "");
}

TEST_F(DebrisPipeline, AFailingDebrisProgramLeavesTheEffectRendering) {
    // Debris programs are built at GL initialisation: start again with a broken one.
    h_->Plugin().DeInitGL();
    fx::debris::DebrisSystem::SetSimulationSourceForTesting("#version 410 core\nnot glsl\n");
    const FFResult init = h_->Plugin().InitGL({0, 0, W, H});
    fx::debris::DebrisSystem::SetSimulationSourceForTesting(nullptr);
    ASSERT_EQ(init, FF_SUCCESS); // the look is dropped, not the instance
    h_->SetParam("Material", 11.0f);
    h_->SetParam("Debris", 1.0f);
    frame(0);
    frame(1);
    EXPECT_FALSE(fx_->GetPipeline().LastFrame().debris);
    const auto out = h_->Read();
    EXPECT_GT(out.At(W * 45 / 100 + 1, H / 2)[3], 0.5f); // the picture is still there
    EXPECT_EQ(h_->StateViolations(), "");
    // Not retried until GL clean-up; after it, debris comes back.
    frame(2);
    EXPECT_FALSE(fx_->GetPipeline().LastFrame().debris);
    h_->Plugin().DeInitGL();
    ASSERT_EQ(h_->Plugin().InitGL({0, 0, W, H}), FF_SUCCESS);
    frame(3);
    EXPECT_TRUE(fx_->GetPipeline().LastFrame().debris);
    EXPECT_EQ(h_->StateViolations(), "");
}

// The pipeline's count of its targets by group is every target the instance made: nothing
// is left out, nothing counted twice, and clean-up gives all of it back.
TEST_F(DebrisPipeline, TargetBytesByGroupAddUpToEveryTargetTheInstanceHolds) {
    h_.reset(); // the fixture's instance holds targets of its own
    const std::size_t before = ffglex::LiveTargetBytes();
    fxtest::EffectHarness h(std::make_unique<VELA_PixelUnravel>());
    ASSERT_TRUE(h.Init(W, H));
    h.SetParam("Scope", 1.0f);
    h.SetParam("Material", 11.0f);
    h.SetParam("Debris", 1.0f);
    h.SetInput(fxtest::MakeSubject(W, H));
    ASSERT_EQ(h.Frame(), FF_SUCCESS);
    const auto* fx = dynamic_cast<const FXBase*>(&h.Plugin());
    ASSERT_NE(fx, nullptr);
    const fx::Pipeline::TargetMemory m = fx->GetPipeline().TargetBytes();
    EXPECT_GT(m.fields, 0u);
    // The state pairs, atlas pair, live list and tile lists, and the effect picture.
    const std::size_t tiles = ((W + 15) / 16) * ((H + 15) / 16) * 16;
    EXPECT_EQ(m.debris, 8 * 96 * 16 + 2 * 384 * 256 * 4 + 96 * 3 * 16 + tiles + W * H * 4);
    EXPECT_EQ(m.fields + m.memoryPasses + m.effect + m.debris, ffglex::LiveTargetBytes() - before);
    h.Plugin().DeInitGL();
    EXPECT_EQ(ffglex::LiveTargetBytes(), before);
}

} // namespace

// Drawing the full render over the listed tiles only, after the plain picture, gives the
// frames of the render over the whole viewport, byte for byte, in every material's shape.
TEST_F(DebrisPipeline, ListedTilesGiveTheFramesOfTheWholeViewport) {
    if (!ffglqs::DemoClockEnabled())
        GTEST_SKIP() << "the effect clock was fixed to the wall clock earlier in this process";
    const auto run = [](float material, bool listed) {
        fx::debris::DebrisSystem::DrawListedTilesForTesting(listed);
        fxtest::EffectHarness h(std::make_unique<VELA_PixelUnravel>());
        std::vector<fxtest::Image> out;
        if (!h.Init(W, H)) return out;
        h.SetParam("Scope", 1.0f);
        h.SetParam("Material", material);
        h.SetParam("Debris", 1.0f);
        for (int f = 0; f < 6; ++f) {
            h.SetInput(fxtest::MakeSubject(W, H, f * 6.0f));
            h.SetTime(f / 30.0);
            EXPECT_EQ(h.Frame(), FF_SUCCESS);
            out.push_back(h.Read());
        }
        return out;
    };
    for (float material = 2.0f; material <= 11.0f; material += 1.0f) {
        SCOPED_TRACE("Material " + std::to_string(int(material)));
        const auto whole = run(material, false);
        const auto listed = run(material, true);
        fx::debris::DebrisSystem::DrawListedTilesForTesting(true);
        ASSERT_EQ(listed.size(), whole.size());
        for (size_t f = 0; f < whole.size(); ++f)
            EXPECT_TRUE(listed[f].rgba == whole[f].rgba) << "frame " << f;
    }
}
