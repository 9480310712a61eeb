// The frame pipeline on the real driver: fields, scale paths, beat counting, clean-up.
#include "effects/PixelUnravel.h"
#include "ffgl/ffglex/Scoped.h"
#include "gpu/Pass.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// The dissolve's own options.
const fx::EffectOptions kOptions = VELA_PixelUnravel::Options();

// Reads a field texture back as RGBA floats (rows bottom to top).
std::vector<float> readField(GLuint tex, int height) {
    std::vector<float> out(size_t(fx::kFieldWidth) * height * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

const float* fieldAt(const std::vector<float>& f, float u, float v, int height) {
    const int x = std::min(fx::kFieldWidth - 1, int(u * fx::kFieldWidth));
    const int y = std::min(height - 1, int(v * height));
    return &f[(size_t(y) * fx::kFieldWidth + x) * 4];
}

// A passthrough effect that rides the body generically, cheap enough for large outputs.
class Passthrough : public FXBase {
public:
    Passthrough() {
        DefineEffect("void main() { fragColor = safePM(srcPM(i_uv / maxUV)); }\n", kOptions);
    }
};

class Pipeline : public fxtest::GLTest {
protected:
    std::unique_ptr<fxtest::EffectHarness> make(std::unique_ptr<FXBase> effect, int w, int h) {
        fx_ = effect.get();
        auto harness = std::make_unique<fxtest::EffectHarness>(std::move(effect));
        EXPECT_TRUE(harness->Init(w, h));
        return harness;
    }
    const fx::Pipeline& pipeline() const { return fx_->GetPipeline(); }
    FXBase* fx_ = nullptr;
};

TEST_F(Pipeline, MaskFieldModes) {
    auto h = make(std::make_unique<VELA_PixelUnravel>(), 160, 90);
    h->SetInput(fxtest::MakeSubject(160, 90));
    const struct {
        float scope, source;
        float inside, outside; // mask r inside and outside the disc
    } cases[] = {{0, 0, 1, 1}, {1, 0, 1, 0}};
    for (const auto& c : cases) {
        h->SetParam("Scope", c.scope);
        h->SetParam("Mask_Source", c.source);
        h->SetParam("Edge_Smooth", 0.0f);
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
        const int rows = pipeline().Fields().Height();
        EXPECT_EQ(rows, 270);
        const auto f = readField(pipeline().Fields().MaskField(), rows);
        EXPECT_NEAR(fieldAt(f, 0.45f, 0.5f, rows)[0], c.inside, 0.02f);
        EXPECT_NEAR(fieldAt(f, 0.95f, 0.1f, rows)[0], c.outside, 0.02f);
        if (c.scope < 0.5f) { // full frame: blurs of a constant stay 1
            EXPECT_NEAR(fieldAt(f, 0.01f, 0.01f, rows)[1], 1.0f, 1e-3f);
            EXPECT_NEAR(fieldAt(f, 0.01f, 0.01f, rows)[2], 1.0f, 1e-3f);
        }
    }
}

TEST_F(Pipeline, ResizeRecreatesTheFieldSet) {
    auto h = make(std::make_unique<VELA_PixelUnravel>(), 96, 54);
    h->SetInput(fxtest::MakeSubject(96, 54));
    ASSERT_EQ(h->Frame(), FF_SUCCESS);
    EXPECT_EQ(pipeline().Fields().Height(), 270);
    h->Resize(54, 96);
    ASSERT_EQ(h->Frame(), FF_SUCCESS);
    EXPECT_EQ(pipeline().Fields().Height(), 853);
    EXPECT_EQ(h->StateViolations(), "");
}

TEST_F(Pipeline, BarsAreCountedWhenThePhaseWraps) {
    auto h = make(std::make_unique<VELA_PixelUnravel>(), 64, 36);
    h->SetInput(fxtest::MakeSubject(64, 36));
    const struct {
        float phase, clock;
    } steps[] = {{0.9f, 0.9f}, {0.1f, 1.1f},   {0.3f, 1.3f},
                 {0.0f, 1.0f}, {0.95f, 1.95f}, {0.2f, 2.2f}};
    for (const auto& s : steps) {
        h->SetBeat(120.0f, s.phase);
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
        EXPECT_NEAR(pipeline().BeatClock(), s.clock, 1e-5) << s.phase;
    }
    // GL clean-up and a new initialisation rebuild everything; the bar count carries on.
    h->Plugin().DeInitGL();
    ASSERT_EQ(h->Plugin().InitGL({0, 0, 64, 36}), FF_SUCCESS);
    h->SetBeat(120.0f, 0.1f);
    ASSERT_EQ(h->Frame(), FF_SUCCESS);
    EXPECT_NEAR(pipeline().BeatClock(), 2.1f, 1e-5); // not 0.1: the count survived
    EXPECT_EQ(h->StateViolations(), "");
}

TEST_F(Pipeline, MotionModeOnAStillPictureReturnsTheInput) {
    auto h = make(std::make_unique<VELA_PixelUnravel>(), 96, 54);
    const auto subject = fxtest::MakeSubject(96, 54);
    h->SetInput(subject);
    h->SetParam("Motion_Mode", 1.0f);
    h->SetParam("Edge_Smooth", 0.0f);
    for (int f = 0; f < 4; ++f) {
        h->SetTime(f / 60.0);
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
    }
    EXPECT_TRUE(pipeline().LastFrame().revealActive);
    const auto out = h->Read();
    float worst = 0;
    for (size_t i = 0; i < out.rgba.size(); ++i)
        worst = std::max(worst, std::fabs(out.rgba[i] - subject.rgba[i]));
    EXPECT_LT(worst, 2.5f / 255.0f);
}

TEST_F(Pipeline, ScaledRenderDrawsThroughTheBlit) {
    auto h = make(std::make_unique<VELA_PixelUnravel>(), 96, 54);
    h->SetInput(fxtest::MakeSubject(96, 54));
    h->SetParam("Render_Scale", 3.0f);
    ASSERT_EQ(h->Frame(), FF_SUCCESS);
    EXPECT_TRUE(pipeline().LastFrame().scaled);
    EXPECT_EQ(pipeline().LastFrame().internal, (fx::Size{48, 27}));
    EXPECT_EQ(fxtest::PremultipliedViolation(h->Read()), "");
    h->SetParam("Render_Scale", 1.0f);
    ASSERT_EQ(h->Frame(), FF_SUCCESS);
    EXPECT_FALSE(pipeline().LastFrame().scaled);
    EXPECT_EQ(h->StateViolations(), "");
}

TEST_F(Pipeline, BigOutputsLowPassTheInertiaOncePerField) {
    // 2100 x 2000 internal pixels: above four million, rendered at full size.
    auto h = make(std::make_unique<Passthrough>(), 2100, 2000);
    h->SetInput(fxtest::MakeSubject(210, 200));
    h->SetParam("Render_Scale", 1.0f);
    ASSERT_EQ(h->Frame(), FF_SUCCESS);
    EXPECT_TRUE(pipeline().LastFrame().bigOutput);
    EXPECT_EQ(h->StateViolations(), "");
}

TEST_F(Pipeline, PhysicsFollowsAMovingSubjectAndSettlesOnAStillOne) {
    // A wide picture keeps the field small (480 x 120) for the software rasteriser.
    const int W = 192, H = 48, rows = 120;
    auto h = make(std::make_unique<VELA_PixelUnravel>(), W, H);
    h->SetParam("Scope", 1.0f); // the keyed person
    h->SetParam("Edge_Smooth", 0.0f);
    auto frame = [&](int f, float shift) {
        h->SetInput(fxtest::MakeSubject(W, H, shift));
        h->SetTime(f / 60.0);
        ASSERT_EQ(h->Frame(), FF_SUCCESS);
    };
    // Mean body velocity over the subject, and the largest displacement anywhere.
    auto measure = [&](float& meanVx, float& maxDisp) {
        const auto phys = readField(pipeline().Fields().PhysicsField(), rows);
        const auto mask = readField(pipeline().Fields().MaskField(), rows);
        double sum = 0;
        int n = 0;
        maxDisp = 0;
        for (size_t i = 0; i < phys.size(); i += 4) {
            maxDisp = std::max({maxDisp, std::fabs(phys[i + 2]), std::fabs(phys[i + 3])});
            if (mask[i] > 0.5f) {
                sum += phys[i];
                ++n;
            }
        }
        meanVx = n ? float(sum / n) : 0.0f;
    };
    float vx = 0, disp = 0;
    for (int f = 0; f < 2; ++f) { // warm-up writes nothing
        frame(f, f * 1.5f);
        measure(vx, disp);
        EXPECT_EQ(vx, 0.0f);
        EXPECT_EQ(disp, 0.0f);
    }
    for (int f = 2; f < 8; ++f) frame(f, f * 1.5f); // moving right
    measure(vx, disp);
    EXPECT_GT(vx, 0.02f);
    EXPECT_GT(disp, 0.0f);
    EXPECT_LE(disp, 0.0801f);
    const float moving = vx;
    for (int f = 8; f < 20; ++f) frame(f, 7 * 1.5f); // standing still
    measure(vx, disp);
    EXPECT_LT(std::fabs(vx), moving * 0.6f);
    EXPECT_LE(disp, 0.0801f);
    EXPECT_EQ(h->StateViolations(), "");
}

// Inside a frame the passes leave program, vertex array and texture units to the frame's
// end: a host that keeps its own program and vertex array bound finds them again after
// every frame, on every path (direct, debris, scaled and blit), with no texture left bound
// and unit 0 active.
TEST_F(Pipeline, AHostsOwnProgramAndVertexArrayAreBoundAgainAfterEveryFrame) {
    std::string log;
    const GLuint hostProgram = fxtest::CompileProgram(
        fxtest::kQuadVS, "#version 410 core\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", &log);
    ASSERT_NE(hostProgram, 0u) << log;
    GLuint hostVao = 0;
    glGenVertexArrays(1, &hostVao);
    const struct {
        const char* look;
        std::vector<std::pair<const char*, float>> params;
    } looks[] = {
        {"default", {}},
        {"debris", {{"Material", 11.0f}, {"Debris", 1.0f}, {"Scope", 1.0f}}},
        {"50%", {{"Render_Scale", 3.0f}}},
        {"motion reveal", {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}}},
    };
    for (const auto& l : looks) {
        auto h = make(std::make_unique<VELA_PixelUnravel>(), 96, 54);
        h->SetInput(fxtest::MakeSubject(96, 54));
        for (const auto& [name, value] : l.params) h->SetParam(name, value);
        for (int f = 0; f < 3; ++f) {
            glUseProgram(hostProgram);
            glBindVertexArray(hostVao);
            h->SetTime(f / 60.0);
            ASSERT_EQ(h->Frame(), FF_SUCCESS) << l.look;
            GLint program = 0, vao = 0, active = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            EXPECT_EQ(GLuint(program), hostProgram) << l.look;
            EXPECT_EQ(GLuint(vao), hostVao) << l.look;
            EXPECT_EQ(active, GL_TEXTURE0) << l.look;
            for (GLuint unit = 0; unit < 16; ++unit) {
                GLint texture = 0;
                glActiveTexture(GL_TEXTURE0 + unit);
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
                EXPECT_EQ(texture, 0) << l.look << ", unit " << unit;
            }
            glActiveTexture(GL_TEXTURE0);
            glUseProgram(0);
            glBindVertexArray(0);
            EXPECT_EQ(h->StateViolations(), "") << l.look;
        }
    }
    glDeleteVertexArrays(1, &hostVao);
    glDeleteProgram(hostProgram);
}

// Inside a frame a pass's texture units stay bound after it ends, but the next draw must not
// see them: a program whose sampler points at a unit its own pass left empty reads nothing.
TEST_F(Pipeline, InsideAFrameADrawSeesOnlyTheTexturesOfItsOwnPass) {
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    ffglex::FFGLFBO target;
    ASSERT_TRUE(target.Initialise(4, 4, GL_RGBA8));
    struct ReadB : fx::Pass {
        fx::Sampler onUnit1{*this, "b", 1};
        fx::Sampler onUnit0{*this, "unused", 0}; // binds unit 0 and leaves b alone
    } program;
    ASSERT_TRUE(program.Build("in vec2 uv;\nout vec4 fragColor;\n"
                              "uniform sampler2D b;\n"
                              "void main() { fragColor = texture(b, uv); }\n"));
    const GLuint white = fxtest::MakeTexture(4, 4, std::vector<float>(64, 1.0f), GL_RGBA8);
    auto centre = [&] {
        ffglex::ScopedFBOBinding bind(target.GetGLID());
        unsigned char rgba[4] = {};
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return std::vector<int>(rgba, rgba + 4);
    };
    {
        ffglex::FrameBindings frame;
        {
            ffglex::ScopedShaderBinding bind(program.GetGLID());
            fx::PassTextures tex;
            tex.Bind(program.onUnit1, white);
            fx::DrawInto(target, quad);
        }
        EXPECT_EQ(centre(), (std::vector<int>{255, 255, 255, 255}));
        {
            ffglex::ScopedShaderBinding bind(program.GetGLID());
            fx::PassTextures tex;
            tex.Bind(program.onUnit0, white); // unit 1 stays empty in this pass
            fx::DrawInto(target, quad);
        }
        EXPECT_EQ(centre(), (std::vector<int>{0, 0, 0, 255}));
    }
    glDeleteTextures(1, &white);
    target.Release();
    quad.Release();
    program.Release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The input is asked about only when its name is new: three textures taking turns draw, and
// a name that is no texture still fails the frame, between them as well as after them.
TEST_F(Pipeline, InputsTakingTurnsDrawAndANameThatIsNoTextureFails) {
    auto h = make(std::make_unique<Passthrough>(), 64, 36);
    const auto subject = fxtest::MakeSubject(64, 36);
    const GLuint inputs[3] = {fxtest::MakeTexture(64, 36, subject.rgba, GL_RGBA8),
                              fxtest::MakeTexture(64, 36, subject.rgba, GL_RGBA8),
                              fxtest::MakeTexture(64, 36, subject.rgba, GL_RGBA8)};
    const GLuint notATexture = 987654;
    const struct {
        GLuint name;
        FFResult result;
    } frames[] = {{inputs[0], FF_SUCCESS}, {inputs[1], FF_SUCCESS}, {inputs[2], FF_SUCCESS},
                  {inputs[0], FF_SUCCESS}, {notATexture, FF_FAIL},  {inputs[1], FF_SUCCESS},
                  {inputs[2], FF_SUCCESS}, {notATexture, FF_FAIL}};
    for (const auto& f : frames) {
        h->SetInputTexture(f.name, 64, 36);
        EXPECT_EQ(h->Frame(), f.result) << f.name;
        EXPECT_EQ(h->StateViolations(), "") << f.name;
    }
    glDeleteTextures(3, inputs);
}

} // namespace
