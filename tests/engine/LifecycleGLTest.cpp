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

using Lifecycle = fxtest::GLTest;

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
    a.reset();
    EXPECT_EQ(fx::TargetPoolSize(), poolBefore + 1);
    b.reset();
    EXPECT_EQ(fx::TargetPoolSize(), poolBefore);
    EXPECT_EQ(ffglex::ProgramCacheSize(), programsBefore);
}

// Debris builds the programs of the material shown and no other, each once in a context:
// a second instance, at another size, takes them from the program cache.
TEST_F(Lifecycle, DebrisBuildsOnlyTheShownMaterialsProgramsOncePerContext) {
    const int before = ffglex::ProgramCacheSize();
    std::vector<std::unique_ptr<fxtest::EffectHarness>> instances;
    auto frame = [](fxtest::EffectHarness& h, int width, float material) {
        h.SetInput(fxtest::MakeSubject(width, 54));
        h.SetParam("Material", material);
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
        EXPECT_EQ(h.StateViolations(), "");
    };
    for (int width : {96, 80}) {
        instances.push_back(
            std::make_unique<fxtest::EffectHarness>(std::make_unique<VELA_PixelUnravel>()));
        fxtest::EffectHarness& h = *instances.back();
        ASSERT_TRUE(h.Init(width, 54));
        h.SetParam("Scope", 1.0f);
        h.SetParam("Debris", 1.0f);
        frame(h, width, 0.0f); // "None": the engine's own programs only
        const int engine = ffglex::ProgramCacheSize();
        frame(h, width, 11.0f); // "Digital"
        // The first instance builds the simulation, atlas, live list, tile lists, plain
        // picture and the digital square's render; the second finds them.
        EXPECT_EQ(ffglex::ProgramCacheSize(), engine + (width == 96 ? 6 : 0)) << width;
        frame(h, width, 9.0f); // "Sparks": one render more, for its streak
        EXPECT_EQ(ffglex::ProgramCacheSize(), engine + (width == 96 ? 7 : 0)) << width;
    }
    instances.clear();
    EXPECT_EQ(ffglex::ProgramCacheSize(), before);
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
