// While the studio look, the motion reveal and the volume light rest, the pipeline draws the effect
// program built without them: its pictures must be those of the full program, byte for byte.
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "ffgl/ffglqs/Clock.h"
#include "engine/Pipeline.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Settings = std::vector<std::pair<const char*, float>>;

class RestProgram : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() {
        // The clocks follow the host time, so the two runs see the same times; read once per
        // process.
        fxtest::FollowHostTime();
    }
    void TearDown() override {
        fx::Pipeline::UseRestProgramForTesting(true);
        fxtest::GLTest::TearDown();
    }

    // Four frames of a moving subject with the rest program on or off.
    static std::vector<fxtest::Image> frames(const std::function<std::unique_ptr<FXBase>()>& make,
                                             const Settings& settings, bool rest) {
        constexpr int W = 256, H = 72;
        fx::Pipeline::UseRestProgramForTesting(rest);
        fxtest::EffectHarness h(make());
        std::vector<fxtest::Image> out;
        if (!h.Init(W, H)) return out;
        for (const auto& [param, value] : settings) EXPECT_TRUE(h.SetParam(param, value)) << param;
        for (int frame = 0; frame < 4; ++frame) {
            h.SetInput(fxtest::MakeSubject(W, H, frame * 6.0f));
            h.SetTime(0.9 + frame * 0.35);
            EXPECT_EQ(h.Frame(), FF_SUCCESS);
            out.push_back(h.Read());
        }
        return out;
    }
};

TEST_F(RestProgram, DrawsThePicturesOfTheFullProgram) {
    if (!ffglqs::DemoClockEnabled())
        GTEST_SKIP() << "the effect clock was fixed to the wall clock earlier in this process";
    const auto unravel = [] { return std::unique_ptr<FXBase>(new VELA_PixelUnravel); };
    const auto echo = [] { return std::unique_ptr<FXBase>(new EchoTrail); };
    const struct {
        const char* name;
        std::function<std::unique_ptr<FXBase>()> make;
        Settings settings;
    } cases[] = {
        {"defaults", unravel, {}},
        {"keyed person", unravel, {{"Scope", 1.0f}, {"Mask_Source", 1.0f}, {"Numbers", 1.0f}}},
        {"strong ride", unravel, {{"Inertia", 2.0f}, {"Dissolve", 0.3f}}},
        {"half scale", unravel, {{"Render_Scale", 3.0f}}},
        {"debris", unravel, {{"Material", 11.0f}, {"Debris", 1.0f}, {"Scope", 1.0f}}},
        {"volume lit, mixed", unravel, {{"Volume_3D", 1.0f}, {"Mix", 0.5f}}},
        {"reveal mode, no amount", unravel, {{"Motion_Mode", 1.0f}, {"Motion", 0.0f}}},
        {"studio at its threshold", unravel, {{"Studio_3D", 0.001f}}},
        {"volume light at its threshold", unravel, {{"Volume_3D", 0.001f}}},
        {"echo trail", echo, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto full = frames(c.make, c.settings, false);
        const auto rest = frames(c.make, c.settings, true);
        ASSERT_EQ(full.size(), 4u);
        ASSERT_EQ(rest.size(), 4u);
        for (size_t f = 0; f < full.size(); ++f)
            EXPECT_EQ(fxtest::DifferingBytes(full[f], rest[f]), 0) << "frame " << f;
    }
}

} // namespace
