// Values outside a parameter's declared range, as hosts, MIDI/OSC mappings and automation
// send them: the host reads back what it set, and the picture is the one the nearest value
// in range gives, frame for frame. Options clamp to their index range.
#include "effects/PixelUnravel.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using fxtest::EffectHarness;
using fxtest::Image;
using Settings = std::vector<std::pair<const char*, float>>;

constexpr int W = 128, H = 16, kFrames = 4;

// Two instances draw the same frames only when the effect clock follows the host time.
const bool demoClock = [] {
#ifdef _WIN32
    return _putenv_s("FX_DEMO_CLOCK", "1") == 0;
#else
    return setenv("FX_DEMO_CLOCK", "1", 1) == 0;
#endif
}();

struct Case {
    const char* name;
    float outside, inside;
    Settings setup;
};

std::unique_ptr<EffectHarness> start(const Settings& setup) {
    auto h = std::make_unique<EffectHarness>(std::make_unique<VELA_PixelUnravel>());
    if (!h->Init(W, H)) return nullptr;
    for (const auto& [name, value] : setup) EXPECT_TRUE(h->SetParam(name, value)) << name;
    return h;
}

// Frames of a subject moving right, at 45 frames a second.
std::vector<Image> render(EffectHarness& h) {
    std::vector<Image> frames;
    for (int f = 0; f < kFrames; ++f) {
        h.SetInput(fxtest::MakeSubject(W, H, 3.0f * f));
        h.SetTime(f / 45.0); // a step whose 60 x step is no whole number
        EXPECT_EQ(h.Frame(), FF_SUCCESS);
        EXPECT_EQ(h.StateViolations(), "");
        frames.push_back(h.Read());
    }
    return frames;
}

float stored(EffectHarness& h, const char* name) {
    CFFGLPlugin& p = h.Plugin();
    for (uint32_t i = 0; i < p.GetNumParams(); ++i)
        if (p.GetParamInfo(i)->GetName() == name) return p.GetFloatParameter(i);
    ADD_FAILURE() << "no parameter " << name;
    return 0.0f;
}

using ParameterRange = fxtest::GLTest;

TEST_F(ParameterRange, ValuesOutsideTheRangeDrawLikeTheNearestValueInsideAndReadBackAsSent) {
    const Settings person = {{"Scope", 1.0f}};
    const Settings reveal = {{"Motion_Mode", 1.0f}};
    const Settings debris = {{"Material", 11.0f}, {"Debris", 1.0f}};
    const Case cases[] = {
        // The stabilisers' blend floor would be a power of a negative base: NaN.
        {"Edge_Smooth", -0.5f, 0.0f, person},
        {"Edge_Smooth", 4.0f, 1.0f, person},
        // The spring's half-float velocity would overflow to infinity.
        {"Inertia", 1e30f, 2.0f, {}},
        {"Inertia", -50.0f, 0.0f, {}},
        {"Motion_Decay", 1.5f, 0.99f, reveal},
        {"Motion_Sens", -2.0f, 0.0f, reveal},
        {"Motion", 30.0f, 1.0f, reveal},
        {"Mix", 5.0f, 1.0f, {}},
        {"Mix", -3.0f, 0.0f, {}},
        {"Dissolve", 9.0f, 1.0f, {}},
        {"Speed", -4.0f, 0.0f, {}},
        {"Dots", 1e30f, 1.0f, {}},
        {"Tint", -1.0f, 0.0f, {}},
        {"Volume_3D", 30.0f, 1.0f, {}},
        {"Studio_3D", 6.0f, 1.0f, {}},
        {"Luma_Key", 2.0f, 1.0f, {{"Scope", 1.0f}, {"Mask_Source", 1.0f}}},
        {"Debris", 50.0f, 1.0f, {{"Material", 11.0f}}},
        {"Collide", -3.0f, 0.0f, debris},
        {"Ground", 9.0f, 1.0f, debris},
        // Options: a whole part that names an option is stored as sent.
        {"Material", 11.9f, 11.0f, {{"Debris", 1.0f}}},
        {"Render_Scale", 3.9f, 3.0f, {}},
        {"Scope", 1.9f, 1.0f, {}},
        {"Mask_Source", 1.8f, 1.0f, person},
        {"Motion_Mode", 1.7f, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.outside));
        auto outside = start(c.setup);
        auto inside = start(c.setup);
        ASSERT_TRUE(outside && inside);
        ASSERT_TRUE(outside->SetParam(c.name, c.outside));
        ASSERT_TRUE(inside->SetParam(c.name, c.inside));
        EXPECT_EQ(stored(*outside, c.name), c.outside);
        const std::vector<Image> got = render(*outside), want = render(*inside);
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_EQ(fxtest::PremultipliedViolation(got[f]), "") << "frame " << f;
            EXPECT_TRUE(got[f].rgba == want[f].rgba) << "frame " << f;
        }
    }
}

// Every texel of a field texture as floats.
std::vector<float> readTexture(GLuint texture) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<float> texels(size_t(w) * size_t(h) * 4);
    if (!texels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

TEST_F(ParameterRange, AHugeInertiaLeavesTheSpringAndPhysicsFieldsFiniteAndWithinBounds) {
    auto h = start({});
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->SetParam("Inertia", 1e30f));
    render(*h);
    const auto& fields = static_cast<FXBase&>(h->Plugin()).GetPipeline().Fields();
    const std::vector<float> spring = readTexture(fields.SpringField());
    const std::vector<float> phys = readTexture(fields.PhysicsField());
    ASSERT_GT(spring.size(), 0u);
    ASSERT_EQ(spring.size(), phys.size());
    for (size_t i = 0; i < phys.size(); i += 4) {
        // Spring velocity and body velocity finite, displacement within +-0.08 uv
        // (half-float rounding allowed).
        ASSERT_TRUE(std::isfinite(spring[i]) && std::isfinite(spring[i + 1])) << "texel " << i / 4;
        // Below the half-float limit: llvmpipe saturates there, other drivers overflow to
        // infinity and the spring feeds it back into itself.
        ASSERT_LT(std::fabs(spring[i]), 65504.0f) << "texel " << i / 4;
        ASSERT_LT(std::fabs(spring[i + 1]), 65504.0f) << "texel " << i / 4;
        ASSERT_TRUE(std::isfinite(phys[i]) && std::isfinite(phys[i + 1])) << "texel " << i / 4;
        ASSERT_LE(std::fabs(phys[i + 2]), 0.0801f) << "texel " << i / 4;
        ASSERT_LE(std::fabs(phys[i + 3]), 0.0801f) << "texel " << i / 4;
    }
}

} // namespace
