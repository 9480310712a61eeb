// The shape of a pass: a program built from the pass prelude and the pass's own text, its
// uniform locations looked up once after linking into a struct named after the pass, one
// texture-unit enum per program, textures bound through PassTextures (texture and sampler
// together, all unbound at the end), and the draw into a target through DrawInto.
//
//   struct BlurPass { enum Unit : GLuint { kSrc }; ffglex::FFGLShader program; GLint src, dir; };
//   CompilePass(p.program, glsl::blur_fs);  p.src = p.program.FindUniform("src"); ...
//   ffglex::ScopedShaderBinding bind(p.program.GetGLID());
//   PassTextures tex(p.program);
//   tex.Bind(BlurPass::kSrc, source, p.src);
//   p.program.Uniform2f(p.dir, x, y);
//   DrawInto(target, quad);
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "ffgl/ffglex/Scoped.h"

namespace fx {

// Compiles a pass program: the engine vertex program and the pass prelude followed by the
// pass's fragment text; `defines` (whole lines) go between the two, for a text that makes
// more than one program.
bool CompilePass(ffglex::FFGLShader& program, const char* fragmentBody, const char* defines = "");
// The same with the pass's own vertex program.
bool CompilePass(ffglex::FFGLShader& program, const char* vertexText, const char* fragmentBody,
                 const char* defines);

// The pass prelude and a pass's fragment text, as CompilePass compiles them.
std::string PassFragmentText(const char* fragmentBody, const char* defines = "");

// Binds textures to units for one pass and unbinds them all at the end, leaving unit 0
// active; inside a frame the unbinding waits for the next draw or the frame's end
// (ffglex::FrameBindings). Made with the pass's program, it points the samplers through the
// program's own setters, which skip a unit the sampler already has.
class PassTextures {
public:
    PassTextures() = default;
    explicit PassTextures(ffglex::FFGLShader& program) : program_(&program) {}
    ~PassTextures() {
        if (inFrame_) {
            ffglex::CurrentBindings().staleUnits |= tracked_;
            for (int i = 0; i < count_; ++i)
                if (units_[i] >= ffglex::kTrackedUnits) unbind(units_[i]);
            return;
        }
        for (int i = 0; i < count_; ++i) unbind(units_[i]);
        glActiveTexture(GL_TEXTURE0);
    }
    PassTextures(const PassTextures&) = delete;
    PassTextures& operator=(const PassTextures&) = delete;

    // Binds `texture` on `unit` and points the bound program's sampler (its location, -1
    // when the program has none) at that unit.
    void Bind(GLuint unit, GLuint texture, GLint sampler) {
        if (inFrame_ && unit < ffglex::kTrackedUnits) {
            ffglex::ActivateUnit(unit);
            glBindTexture(GL_TEXTURE_2D, texture);
            ffglex::KnownBindings& k = ffglex::CurrentBindings();
            k.boundUnits |= 1u << unit;
            k.staleUnits &= ~(1u << unit);
            tracked_ |= 1u << unit;
        } else {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, texture);
            if (inFrame_) ffglex::CurrentBindings().activeUnit = GLint(unit);
        }
        if (program_)
            program_->Uniform1i(sampler, GLint(unit));
        else if (sampler >= 0)
            glUniform1i(sampler, GLint(unit));
        if (count_ < kMax) units_[count_++] = unit;
    }

private:
    void unbind(GLuint unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (inFrame_) ffglex::CurrentBindings().activeUnit = GLint(unit);
    }

    const bool inFrame_ = ffglex::CurrentBindings().valid;
    ffglex::FFGLShader* program_ = nullptr;
    uint32_t tracked_ = 0; // units bound inside a frame
    static constexpr int kMax = 16;
    GLuint units_[kMax] = {};
    int count_ = 0;
};

// Draws the quad into a target through its own viewport, restoring the framebuffer
// bindings (the caller restores the viewport where the pipeline says).
inline void DrawInto(const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad) {
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    glViewport(0, 0, target.GetWidth(), target.GetHeight());
    quad.Draw();
}

// As DrawInto, for a target of the size the viewport already has: passes in a row at one size
// set the viewport once.
inline void DrawAtViewport(const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad) {
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    quad.Draw();
}

} // namespace fx
