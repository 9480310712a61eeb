// The shape of every pass: a program with its uniforms declared once, each as a member that
// names its GLSL uniform (and, for a sampler, its texture unit). Building the program looks
// every declared location up; the members' setters go through the program's value cache;
// PassTextures binds a texture to a sampler's own unit.
//
//   struct BlurPass : fx::Pass {
//       Sampler src{*this, "src", 0};
//       Uniform dir{*this, "dir"};
//   };
//   blur.Build(glsl::blur_fs);                 // once, at GL initialisation
//   ffglex::ScopedShaderBinding bind(blur.GetGLID());
//   PassTextures tex;
//   tex.Bind(blur.src, source);
//   blur.dir.Set(1.0f, 0.0f);
//   DrawInto(target, quad);
//
// Adding a uniform is one member line and its GLSL declaration. A pass is neither copied nor
// moved: its uniforms point back at it.
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "ffgl/ffglex/Scoped.h"
#include "gpu/BuildGate.h"

#include <string>

namespace fx {

class Pass;

// One uniform of a pass: its GLSL name and, once the pass is built, its location (-1 when
// the program does not use it; setting it then does nothing).
class Uniform {
public:
    Uniform(Pass& pass, const char* name);
    Uniform(const Uniform&) = delete;
    Uniform& operator=(const Uniform&) = delete;

    const char* Name() const { return name_; }
    GLint Location() const { return location_; }

    // For the bound program; a value the program already holds is not sent again.
    void Set(int x) const;
    void Set(float x) const;
    void Set(float x, float y) const;
    void Set(float x, float y, float z) const;
    void Set(float x, float y, float z, float w) const;

private:
    friend class Pass;
    Pass& pass_;
    const char* name_;
    GLint location_ = -1;
    Uniform* next_ = nullptr;
};

// A sampler uniform and the texture unit it always reads.
class Sampler : public Uniform {
public:
    Sampler(Pass& pass, const char* name, GLuint unit) : Uniform(pass, name), unit_(unit) {}
    GLuint Unit() const { return unit_; }

private:
    GLuint unit_;
};

class Pass {
public:
    Pass() = default;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // The engine vertex program and the pass prelude, then `defines` (whole lines), then the
    // pass's fragment text; a text that makes several programs differs only in `defines`.
    bool Build(const char* fragmentBody, const char* defines = "");
    // The same with the pass's own vertex program.
    bool Build(const char* vertexText, const char* fragmentBody, const char* defines);
    // Complete texts, for programs composed elsewhere.
    bool BuildTexts(const std::string& vertex, const std::string& fragment);
    // The same without waiting for the driver (FFGLShader::StartCompile): the pass is ready
    // once Poll or Finish finds the build done, and its uniforms are looked up then.
    bool Start(const char* fragmentBody, const char* defines = "");
    bool Start(const char* vertexText, const char* fragmentBody, const char* defines);
    bool StartTexts(const std::string& vertex, const std::string& fragment);
    // Never waits where the driver can say it is still building; true once ready. A build
    // declared under DeferBuilds is made here: from the cache at no cost, else when the
    // frame's gate grants a unit (at once outside a frame).
    bool Poll();
    // Waits, making a declared build first.
    bool Finish();
    // Before each draw inside a frame: true when the pass may draw into a target of this
    // format (FormatBit): built and warm for it, or the frame's unit spent on the build's
    // first draw. False stops the frame (FrameGate::Stop). Outside a frame: Poll.
    bool Admit(uint32_t format);
    bool Failed() const { return program_.State() == ffglex::FFGLShader::Build::kFailed; }
    // Gives the program back (the cache deletes it with its last holder); locations reset.
    void Release();

    bool IsReady() const { return program_.IsReady(); }
    // Declared and not built yet.
    bool Declared() const { return !fragment_.empty(); }
    GLuint GetGLID() const { return program_.GetGLID(); }
    ffglex::FFGLShader& Program() { return program_; }
    const ffglex::FFGLShader& Program() const { return program_; }

    // Every declared uniform (for tests and tools that read the table).
    template <typename F> void ForEachUniform(F f) const {
        for (const Uniform* u = uniforms_; u; u = u->next_) f(*u);
    }

private:
    friend class Uniform;
    void lookUp();

    ffglex::FFGLShader program_;
    Uniform* uniforms_ = nullptr;   // every declared uniform, newest first
    std::string vertex_, fragment_; // a declared build's texts, until it is made
    uint32_t warm_ = 0;             // formats found warm, as a note of the cache's marks
};

// The pass prelude and a pass's fragment text, as Pass::Build compiles them.
std::string PassFragmentText(const char* fragmentBody, const char* defines = "");

// Binds textures to samplers' units for one pass and, at the end, binds again what each
// unit held and makes the unit that was active active again; inside a frame that waits for
// the next draw or the frame's end (ffglex::FrameBindings). The sampler is pointed at its unit
// through the program's own setter, which skips a unit it already has; the pass must be bound.
class PassTextures {
public:
    PassTextures() = default;
    ~PassTextures() {
        if (inFrame_) {
            ffglex::CurrentBindings().staleUnits |= tracked_;
            for (int i = 0; i < count_; ++i)
                if (units_[i] >= ffglex::kTrackedUnits) unbind(units_[i]);
            return;
        }
        for (int i = count_; i-- > 0;) unbind(units_[i], previous_[i]);
        if (activeBefore_) glActiveTexture(GLenum(activeBefore_));
    }
    PassTextures(const PassTextures&) = delete;
    PassTextures& operator=(const PassTextures&) = delete;

    void Bind(const Sampler& sampler, GLuint texture) {
        bindUnit(sampler.Unit(), texture);
        sampler.Set(GLint(sampler.Unit()));
    }

private:
    void bindUnit(GLuint unit, GLuint texture) {
        GLint previous = 0;
        if (inFrame_ && unit < ffglex::kTrackedUnits) {
            ffglex::ActivateUnit(unit);
            ffglex::RememberHostTexture(unit);
            glBindTexture(GL_TEXTURE_2D, texture);
            ffglex::KnownBindings& k = ffglex::CurrentBindings();
            k.boundUnits |= 1u << unit;
            k.staleUnits &= ~(1u << unit);
            tracked_ |= 1u << unit;
        } else {
            if (!inFrame_ && !activeBefore_) glGetIntegerv(GL_ACTIVE_TEXTURE, &activeBefore_);
            glActiveTexture(GL_TEXTURE0 + unit);
            if (!inFrame_) glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
            glBindTexture(GL_TEXTURE_2D, texture);
            if (inFrame_) ffglex::CurrentBindings().activeUnit = GLint(unit);
        }
        if (count_ < kMax) {
            previous_[count_] = GLuint(previous);
            units_[count_++] = unit;
        }
    }

    void unbind(GLuint unit, GLuint previous = 0) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, previous);
        if (inFrame_) ffglex::CurrentBindings().activeUnit = GLint(unit);
    }

    const bool inFrame_ = ffglex::CurrentBindings().valid;
    uint32_t tracked_ = 0; // units bound inside a frame
    static constexpr int kMax = 16;
    GLuint units_[kMax] = {};
    GLuint previous_[kMax] = {}; // outside a frame: what each unit held before
    GLint activeBefore_ = 0;     // outside a frame: the unit active before the first bind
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
