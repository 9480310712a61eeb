// Looks whose programs are built at GL initialisation: frames while a build is still pending,
// and a look whose build fails.
#include "effects/PixelUnravel.h"
#include "ffgl/Log.h"
#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "gpu/TargetPool.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int W = 96, H = 54;
using Settings = std::vector<std::pair<const char*, float>>;

class LookBuilds : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() { fxtest::FollowHostTime(); }
    // The context keeps its programs for its life: each test starts as in a fresh one.
    void SetUp() override {
        fxtest::GLTest::SetUp();
        ffglex::ReleaseKeptPrograms();
    }
    void TearDown() override {
        ffglex::HoldBuildsPendingForTesting(false);
        ffgl::SetHostLogCallback(nullptr);
    }
    static std::unique_ptr<fxtest::EffectHarness> start(std::unique_ptr<FXBase> effect) {
        auto h = std::make_unique<fxtest::EffectHarness>(std::move(effect));
        if (!h->Init(W, H)) return nullptr;
        h->SetInput(fxtest::MakeSubject(W, H));
        h->SetParam("Scope", 1.0f);
        return h;
    }
    // A frame at a fixed time with these settings, checked; the picture.
    static fxtest::Image frame(fxtest::EffectHarness& h, const Settings& settings) {
        for (const auto& [name, value] : settings) EXPECT_TRUE(h.SetParam(name, value)) << name;
        h.SetTime(1.0);
        EXPECT_EQ(h.Frame(), FF_SUCCESS);
        EXPECT_EQ(h.StateViolations(), "");
        fxtest::Image out = h.Read();
        EXPECT_EQ(fxtest::PremultipliedViolation(out), "");
        return out;
    }
    static const fx::Pipeline& pipeline(fxtest::EffectHarness& h) {
        return dynamic_cast<FXBase&>(h.Plugin()).GetPipeline();
    }
};

const Settings kPlain = {
    {"Material", 0.0f}, {"Studio_3D", 0.0f}, {"Motion_Mode", 0.0f}, {"Render_Scale", 0.0f}};

// A driver still building: every look draws without itself, the rest build drawing the
// effect, and comes in on the first frame after its programs are done.
TEST_F(LookBuilds, WhileABuildIsPendingTheFrameDrawsWithoutThatLook) {
    ffglex::HoldBuildsPendingForTesting(true);
    auto h = start(std::make_unique<VELA_PixelUnravel>());
    ASSERT_TRUE(h);
    const auto& fx = dynamic_cast<FXBase&>(h->Plugin());
    ASSERT_FALSE(fx.GetEffectProgram().IsReady(fx::EffectProgram::kFull));
    const fxtest::Image plain = frame(*h, kPlain);
    // A smaller render scale still analyses at its own size, so only its report tells.
    const struct {
        const char* name;
        Settings settings;
        bool plainPicture;
    } looks[] = {
        {"debris", {{"Material", 11.0f}, {"Debris", 1.0f}}, true},
        {"studio 3D", {{"Studio_3D", 1.0f}}, true},
        {"motion reveal", {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}}, true},
        {"render scale", {{"Render_Scale", 3.0f}}, false},
    };
    for (const auto& [name, settings, plainPicture] : looks) {
        frame(*h, kPlain);
        const fxtest::Image out = frame(*h, settings);
        const auto& last = pipeline(*h).LastFrame();
        EXPECT_FALSE(last.debris || last.scaled || last.revealActive) << name;
        if (plainPicture) {
            EXPECT_EQ(out.rgba, plain.rgba) << name;
        }
    }
    ffglex::HoldBuildsPendingForTesting(false);
    for (const auto& [name, settings, plainPicture] : looks) {
        frame(*h, kPlain);
        const fxtest::Image out = frame(*h, settings);
        const auto& last = pipeline(*h).LastFrame();
        EXPECT_TRUE(last.debris || last.scaled || last.revealActive || out.rgba != plain.rgba)
            << name;
    }
    EXPECT_TRUE(fx.GetEffectProgram().IsReady(fx::EffectProgram::kFull));
}

std::string logged;
void captureLog(const char* message) {
    logged += message;
}

class StudioBreaks : public FXBase {
public:
    StudioBreaks() {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0, 1}));
        DefineEffect("#if FX_MAKE_3D\nnot glsl;\n#endif\n"
                     "void main() { fragColor = texture(inputTexture, i_uv) * Amount; }\n",
                     VELA_PixelUnravel::Options());
    }
};

// Only the full build fails (the studio look's code): the instance runs, the look is dropped
// with the driver's log, and the rest build draws in its place.
TEST_F(LookBuilds, AFailingLookBuildDropsTheLookWithItsLog) {
    ffgl::SetHostLogCallback(captureLog);
    logged.clear();
    auto h = start(std::make_unique<StudioBreaks>());
    ASSERT_TRUE(h);
    const fxtest::Image plain = frame(*h, kPlain);
    EXPECT_EQ(frame(*h, {{"Studio_3D", 1.0f}}).rgba, plain.rgba);
    EXPECT_NE(logged.find("Fragment Shader error: "), std::string::npos) << logged;
    EXPECT_FALSE(
        dynamic_cast<FXBase&>(h->Plugin()).GetEffectProgram().IsReady(fx::EffectProgram::kFull));
}

} // namespace
