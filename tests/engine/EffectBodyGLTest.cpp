// The dissolve body skips work that carries no weight; its pictures stay those of the
// earlier body, byte for byte, through the whole pipeline.
#include "effects/PixelUnravel.h"
#include "ffgl/ffglqs/Clock.h"
#include "PixelUnravelGLSL.h"
#include "ReferenceGLSL.h"
#include "engine/ShaderAssembly.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using ffglqs::ParamRange;

// The dissolve effect with the earlier body: the same parameters in the same order.
class ReferenceDissolve : public FXBase {
public:
    ReferenceDissolve() {
        AddParam(ParamRange::Create("Dissolve", 0.74f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Speed", 0.3f, {0.0f, 2.0f}));
        AddParam(ParamRange::Create("Dots", 0.8f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Numbers", 0.5f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Lines", 0.5f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Tint", 0.5f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
        // The dissolve's helpers, then the reference main in place of its own.
        DefineEffect(fx::RenameFirstMain(glsl::PixelUnravel, "fxDissolveMainUnused") + "\n" +
                         glsl::PixelUnravel_reference,
                     VELA_PixelUnravel::Options());
    }
};

class EffectBody : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() {
        // Both effects' clocks follow the host time; read once per process.
        fxtest::FollowHostTime();
    }
};

TEST_F(EffectBody, PicturesMatchTheEarlierBodyByteForByte) {
    if (!ffglqs::DemoClockEnabled())
        GTEST_SKIP() << "the effect clock was fixed to the wall clock earlier in this process";
    // A wide picture keeps the fields small for the software rasteriser.
    constexpr int W = 256, H = 72;
    using Settings = std::vector<std::pair<const char*, float>>;
    const std::pair<const char*, Settings> cases[] = {
        {"defaults", {}},
        {"mostly data", {{"Dissolve", 0.35f}, {"Numbers", 1.0f}, {"Lines", 1.0f}}},
        {"all data", {{"Dissolve", 0.0f}, {"Speed", 2.0f}}},
        {"no data", {{"Dissolve", 1.0f}}},
        {"keyed person", {{"Scope", 1.0f}, {"Mask_Source", 1.0f}, {"Numbers", 1.0f}}},
        {"lit and mixed",
         {{"Mix", 0.5f}, {"Volume_3D", 1.0f}, {"Studio_3D", 1.0f}, {"Scope", 1.0f}}},
        {"volume light alone", {{"Volume_3D", 0.6f}, {"Scope", 1.0f}}},
    };
    for (const auto& [name, settings] : cases) {
        SCOPED_TRACE(name);
        fxtest::EffectHarness now(std::make_unique<VELA_PixelUnravel>());
        fxtest::EffectHarness before(std::make_unique<ReferenceDissolve>());
        ASSERT_TRUE(now.Init(W, H));
        ASSERT_TRUE(before.Init(W, H));
        for (const auto& [param, value] : settings) {
            ASSERT_TRUE(now.SetParam(param, value)) << param;
            ASSERT_TRUE(before.SetParam(param, value)) << param;
        }
        for (int frame = 0; frame < 4; ++frame) {
            const fxtest::Image input = fxtest::MakeSubject(W, H, frame * 5.0f);
            for (fxtest::EffectHarness* h : {&now, &before}) {
                h->SetInput(input);
                h->SetTime(1.7 + frame * 0.4);
                ASSERT_EQ(h->Frame(), FF_SUCCESS);
            }
            EXPECT_EQ(fxtest::DifferingBytes(now.Read(), before.Read()), 0) << "frame " << frame;
        }
    }
}

} // namespace
