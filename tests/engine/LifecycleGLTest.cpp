// Instances of effects on the real driver: GL initialisation, sharing and release.
#include "effects/PixelUnravel.h"
#include "ffgl/Log.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "gpu/TargetPool.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The dissolve's own options.
const fx::EffectOptions kOptions = VELA_PixelUnravel::Options();

class BodyEffect : public FXBase {
public:
    explicit BodyEffect(const std::string& body, const char* param = "Amount") {
        AddParam(ffglqs::ParamRange::Create(param, 0.5f, {0, 1}));
        DefineEffect(body, kOptions);
    }
};

std::string logged;
void captureLog(const char* message) {
    logged += message;
}

// Each test starts in a context that keeps no program of an earlier test's instances.
class Lifecycle : public fxtest::GLTest {
protected:
    void SetUp() override {
        fxtest::GLTest::SetUp();
        ffglex::ReleaseKeptPrograms();
    }
};

TEST_F(Lifecycle, ABodyThatDoesNotCompileFailsInitialisationWithItsLog) {
    ffgl::SetHostLogCallback(captureLog);
    logged.clear();
    const int programsBefore = ffglex::ProgramCacheSize();
    {
        fxtest::EffectHarness h(std::make_unique<BodyEffect>(
            "void main() { fragColor = vec4(1.0); }\nvoid main() { fragColor = vec4(0.0); }\n"));
        EXPECT_FALSE(h.Init(64, 36));
        EXPECT_EQ(h.StateViolations().find("program"), std::string::npos);
    }
    ffgl::SetHostLogCallback(nullptr);
    EXPECT_EQ(logged.rfind("Fragment Shader error: ", 0), 0u) << logged;
    // The failed build left no record; what else was built stays for the context's life.
    ffglex::ReleaseKeptPrograms();
    EXPECT_EQ(ffglex::ProgramCacheSize(), programsBefore);
}

TEST_F(Lifecycle, AnEffectRefusedAtDefinitionFailsInitialisationWithTheReason) {
    ffgl::SetHostLogCallback(captureLog);
    logged.clear();
    const int programsBefore = ffglex::ProgramCacheSize();
    {
        fxtest::EffectHarness h(std::make_unique<BodyEffect>(
            "void main() { fragColor = vec4(0.0); }\n", "Render_Scale"));
        EXPECT_FALSE(h.Init(64, 36));
        EXPECT_EQ(h.StateViolations().find("program"), std::string::npos);
    }
    ffgl::SetHostLogCallback(nullptr);
    EXPECT_NE(logged.find("\"Render_Scale\""), std::string::npos) << logged;
    EXPECT_EQ(ffglex::ProgramCacheSize(), programsBefore);
}

TEST_F(Lifecycle, TwoInstancesInOneContextShareTheirProgramsAndScaledTarget) {
    const int programsBefore = ffglex::ProgramCacheSize();
    const int poolBefore = fx::TargetPoolSize();
    auto a = std::make_unique<fxtest::EffectHarness>(std::make_unique<VELA_PixelUnravel>());
    ASSERT_TRUE(a->Init(96, 54));
    const int afterOne = ffglex::ProgramCacheSize();
    auto b = std::make_unique<fxtest::EffectHarness>(std::make_unique<VELA_PixelUnravel>());
    ASSERT_TRUE(b->Init(96, 54));
    EXPECT_GT(afterOne, programsBefore);
    EXPECT_EQ(ffglex::ProgramCacheSize(), afterOne);

    const auto subject = fxtest::MakeSubject(96, 54);
    for (auto* h : {a.get(), b.get()}) {
        h->SetInput(subject);
        h->SetParam("Render_Scale", 3.0f); // "50%"
        h->SetParam("Mix", 0.0f);
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
        EXPECT_EQ(h->StateViolations(), "");
    }
    EXPECT_EQ(fx::TargetPoolSize(), poolBefore + 1);
    // Both pictures are the (upscaled) input.
    for (auto* h : {a.get(), b.get()}) {
        const auto out = h->Read();
        EXPECT_EQ(fxtest::PremultipliedViolation(out), "");
        EXPECT_NEAR(out.At(43, 27)[3], 1.0f, 0.02f);
        EXPECT_NEAR(out.At(2, 2)[3], 0.0f, 0.02f);
    }
    const int made = ffglex::ProgramCacheSize();
    a.reset();
    EXPECT_EQ(fx::TargetPoolSize(), poolBefore + 1);
    b.reset();
    EXPECT_EQ(fx::TargetPoolSize(), poolBefore);
    // The programs stay for the context's life, held by no one.
    EXPECT_EQ(ffglex::ProgramCacheSize(), made);
    ffglex::ReleaseKeptPrograms();
    EXPECT_EQ(ffglex::ProgramCacheSize(), programsBefore);
}

// Every program a look can need is built when the first instance in a context starts; a
// later instance builds none, and switching every look on it builds none either.
TEST_F(Lifecycle, EveryLookIsBuiltAtTheFirstInstanceAndNoneLater) {
    const int before = ffglex::ProgramCacheSize();
    const long builds = ffglex::ProgramBuildCount();
    auto first = std::make_unique<fxtest::EffectHarness>(std::make_unique<VELA_PixelUnravel>());
    ASSERT_TRUE(first->Init(96, 54));
    const int cached = ffglex::ProgramCacheSize();
    // The engine's passes, blit, reveal, the effect's builds and 5 + 9 debris programs.
    EXPECT_GE(cached - before, 14 + 5);
    const long afterFirst = ffglex::ProgramBuildCount();
    EXPECT_EQ(afterFirst - builds, cached - before);

    fxtest::EffectHarness later(std::make_unique<VELA_PixelUnravel>());
    ASSERT_TRUE(later.Init(80, 54));
    later.SetInput(fxtest::MakeSubject(80, 54));
    later.SetParam("Scope", 1.0f);
    std::vector<std::vector<std::pair<const char*, float>>> looks;
    for (int m = 2; m < 12; ++m) looks.push_back({{"Material", float(m)}, {"Debris", 1.0f}});
    looks.push_back({{"Material", 0.0f}, {"Studio_3D", 1.0f}});
    looks.push_back({{"Studio_3D", 0.0f}, {"Volume_3D", 1.0f}});
    looks.push_back({{"Volume_3D", 0.0f}, {"Motion_Mode", 1.0f}});
    looks.push_back({{"Motion_Mode", 0.0f}, {"Render_Scale", 3.0f}});
    for (const auto& look : looks) {
        for (const auto& [name, value] : look) ASSERT_TRUE(later.SetParam(name, value)) << name;
        ASSERT_EQ(later.Frame(), FF_SUCCESS) << look[0].first;
        EXPECT_EQ(later.StateViolations(), "") << look[0].first;
        EXPECT_EQ(fxtest::PremultipliedViolation(later.Read()), "") << look[0].first;
    }
    EXPECT_EQ(ffglex::ProgramBuildCount(), afterFirst);
    EXPECT_EQ(ffglex::ProgramCacheSize(), cached);
    first.reset();
    EXPECT_EQ(ffglex::ProgramCacheSize(), cached); // the later instance holds them all
}

// The programs skip uniform values they already hold: that record belongs to the shared
// program, so instances taking turns with different values each draw with their own.
TEST_F(Lifecycle, InstancesTakingTurnsOnSharedProgramsDrawWithTheirOwnValues) {
    const auto subject = fxtest::MakeSubject(96, 54);
    auto make = [&](int height, float mix) {
        auto h = std::make_unique<fxtest::EffectHarness>(std::make_unique<VELA_PixelUnravel>());
        EXPECT_TRUE(h->Init(96, height));
        h->SetInput(fxtest::MakeSubject(96, height));
        h->SetParam("Mix", mix);
        return h;
    };
    // Different mixes and field heights (fieldTexel) on the same programs.
    auto plain = make(54, 0.0f);
    auto effect = make(40, 1.0f);
    for (int turn = 0; turn < 3; ++turn) {
        for (auto* h : {plain.get(), effect.get()}) {
            h->SetTime(turn / 60.0);
            ASSERT_EQ(h->Frame(), FF_SUCCESS);
            EXPECT_EQ(h->StateViolations(), "");
        }
        // Mix 0 draws the input as it came.
        const auto out = plain->Read();
        float worst = 0.0f;
        for (size_t i = 0; i < out.rgba.size(); ++i)
            worst = std::max(worst, std::abs(out.rgba[i] - subject.rgba[i]));
        EXPECT_LE(worst, 2.5f / 255.0f) << "turn " << turn;
    }
}

// A later instance takes the full build finished by an earlier one: it must still set its own
// values on it, or the studio look (which only the full build draws) shows the other's.
TEST_F(Lifecycle, ALaterInstanceDrawsTheFullBuildWithItsOwnValues) {
    auto make = [&](float mix) {
        auto h = std::make_unique<fxtest::EffectHarness>(std::make_unique<VELA_PixelUnravel>());
        EXPECT_TRUE(h->Init(96, 54));
        h->SetInput(fxtest::MakeSubject(96, 54));
        h->SetParam("Studio_3D", 1.0f);
        h->SetParam("Mix", mix);
        return h;
    };
    auto effect = make(1.0f);
    effect->SetTime(0.0);
    ASSERT_EQ(effect->Frame(), FF_SUCCESS);
    auto plain = make(0.0f);
    for (int turn = 1; turn < 3; ++turn) {
        for (auto* h : {effect.get(), plain.get()}) {
            h->SetTime(turn / 60.0);
            ASSERT_EQ(h->Frame(), FF_SUCCESS);
        }
        EXPECT_GT(fxtest::DifferingBytes(plain->Read(), effect->Read()), 0) << "turn " << turn;
    }
}

TEST_F(Lifecycle, TheProgramCacheSharesLiveProgramsOnly) {
    const std::string vs = "#version 410 core\nlayout(location = 0) in vec4 p;\n"
                           "void main() { gl_Position = p; }\n";
    const std::string fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    ffglex::FFGLShader a, b, c;
    ASSERT_TRUE(a.Compile(vs, fs));
    GLint attached = -1;
    glGetProgramiv(a.GetGLID(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0); // only the program survives the link
    ASSERT_TRUE(b.Compile(vs, fs));
    EXPECT_EQ(b.GetGLID(), a.GetGLID());
    // A name deleted behind the cache's back is not handed out again.
    const GLuint stale = a.GetGLID();
    glDeleteProgram(stale);
    ASSERT_TRUE(c.Compile(vs, fs));
    EXPECT_TRUE(glIsProgram(c.GetGLID()));
    EXPECT_FALSE(ffglex::FFGLShader().Compile("", fs)); // no vertex text: fails at once
    c.FreeGLResources();
    a.FreeGLResources();
    b.FreeGLResources();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
