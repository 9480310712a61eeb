// The quickstart plugin: a parameter list plus one fragment program, drawn over a
// full-screen quad. Derived classes declare parameters in their constructor, hand over
// fragment code, and override the three hooks Init (GL set-up), Render (one frame) and
// Clean (GL release).
#pragma once

#include "ffgl/FFGLPlugin.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "ffgl/ffglqs/Clock.h"
#include "ffgl/ffglqs/Param.h"

#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override;

    uint32_t GetNumParams() const override { return uint32_t(params_.size()); }
    const Param* GetParamInfo(uint32_t index) const override;
    bool SetFloatParameter(uint32_t index, float value) override;
    float GetFloatParameter(uint32_t index) const override;
    std::string GetParameterDisplay(uint32_t index) const override;
    bool IsParamVisible(uint32_t index) const override;

    FFResult InitGL(const FFGLViewportStruct& viewport) override;
    FFResult ProcessOpenGL(const ProcessOpenGLStruct& frame) override;
    FFResult DeInitGL() override;

    // First parameter with exactly this name (case-sensitive), or null.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    const std::vector<std::shared_ptr<Param>>& GetParams() const { return params_; }

    // "uniform float <name>;" per range or option parameter, in host order.
    std::string ParamUniformDeclarations() const;
    const std::string& GetFragmentShaderCode() const { return fragmentCode_; }
    const EffectClock& GetClock() const { return clock_; }
    // This frame's host time in seconds, whichever unit the host sends, and the timeline of
    // its steps (HostClock): what measures frame steps and tells host frames apart.
    double GetHostSeconds() const { return hostClock_.Seconds(); }
    double GetHostTimeline() const { return hostClock_.Timeline(); }
    // The context of GL initialisation. During GL clean-up: whether it is gone (the host
    // destroyed it first and another context, or none, is current), when the instance
    // deletes nothing; and whether this clean-up found it gone first, when the shared caches'
    // records of it are to be dropped (the program cache's already are).
    const fxgl::ContextRecord& GLContext() const { return glContext_; }
    bool GLContextGone() const { return contextGone_; }
    bool ForgetsGLContext() const { return forgetsContext_; }
    // The plugin's quad, for engines that draw through it.
    const ffglex::FFGLScreenQuad& Quad() const { return quad; }

    // Locations of the per-frame uniforms every program completed like the plugin's own has:
    // the clock, host values and one float per parameter, looked up once after linking.
    struct FrameUniforms {
        GLint time = -1, deltaTime = -1, frame = -1, resolution = -1, bpm = -1, phase = -1;
        std::vector<GLint> params; // host order
    };
    FrameUniforms LookUpFrameUniforms(ffglex::FFGLShader& program) const;
    // Sets them on `program`, bound: this frame's clock, host values and parameter values,
    // with `resolution` the size the program draws at.
    void UploadFrameUniforms(ffglex::FFGLShader& program, const FrameUniforms& at, float width,
                             float height) const;

protected:
    void AddParam(std::shared_ptr<Param> param) { params_.push_back(std::move(param)); }
    void SetFragmentShader(std::string code) { fragmentCode_ = std::move(code); }

    // Decides, from the current values, which parameters can change the picture; runs after
    // every value the host sets. Shows everything by default.
    virtual void UpdateVisibility() {}
    // Shows or hides a parameter; a change raises a visibility event for the host.
    void SetParamVisible(uint32_t index, bool visible);

    // The complete vertex and fragment texts of the plugin's program.
    virtual std::string VertexShaderText() const = 0;
    virtual std::string FragmentShaderText() const = 0;

    // The plugin's programs: by default the one program above, built at GL initialisation,
    // bound with the frame's values set at the start of every frame. An engine that builds
    // and binds its own programs overrides all three.
    virtual bool BuildPrograms();
    virtual bool ProgramsReady() const { return shader.IsReady(); }
    virtual void BeginFrame();

    // Hooks; Init and Render answer FF_SUCCESS or FF_FAIL. Clean may run after a partial
    // Init and must release only what exists.
    virtual FFResult Init() { return FF_SUCCESS; }
    virtual FFResult Render(const ProcessOpenGLStruct& frame) { return FF_SUCCESS; }
    virtual void Clean() {}

    ffglex::FFGLShader shader;
    ffglex::FFGLScreenQuad quad;

private:
    std::vector<std::shared_ptr<Param>> params_;
    std::string fragmentCode_;
    EffectClock clock_;
    fxgl::ContextRecord glContext_;
    bool contextGone_ = false, forgetsContext_ = false;
    HostClock hostClock_;
    FrameUniforms frameUniforms_;
};

} // namespace ffglqs
