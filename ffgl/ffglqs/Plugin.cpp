#include "ffgl/ffglqs/Plugin.h"

#include "ffgl/ffglex/Scoped.h"

#include <optional>

namespace ffglqs {

Plugin::Plugin() {
    clock_.startNs = MonotonicNs();
    SetTimeSupported(true);
}

Plugin::~Plugin() = default;

const Param* Plugin::GetParamInfo(uint32_t index) const {
    return index < params_.size() ? params_[index].get() : nullptr;
}

bool Plugin::SetFloatParameter(uint32_t index, float value) {
    if (index >= params_.size() || !params_[index]->SetValue(value)) return false;
    UpdateVisibility();
    return true;
}

bool Plugin::IsParamVisible(uint32_t index) const {
    return index < params_.size() && params_[index]->IsVisible();
}

void Plugin::SetParamVisible(uint32_t index, bool visible) {
    if (index >= params_.size() || params_[index]->IsVisible() == visible) return;
    params_[index]->SetVisible(visible);
    RaiseParamEvent(index, FF_EVENT_FLAG_VISIBILITY);
}

float Plugin::GetFloatParameter(uint32_t index) const {
    return index < params_.size() ? params_[index]->GetValue() : 0.0f;
}

std::string Plugin::GetParameterDisplay(uint32_t index) const {
    return index < params_.size() ? params_[index]->GetDisplayText() : std::string();
}

std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const {
    for (const auto& p : params_)
        if (p->GetName() == name) return p;
    return nullptr;
}

std::string Plugin::ParamUniformDeclarations() const {
    std::string text;
    for (const auto& p : params_)
        if (p->GetType() == FF_TYPE_STANDARD || p->GetType() == FF_TYPE_OPTION)
            text += "uniform float " + p->GetName() + ";\n";
    return text;
}

bool Plugin::BuildPrograms() {
    if (!shader.Compile(VertexShaderText(), FragmentShaderText())) return false;
    frameUniforms_ = LookUpFrameUniforms(shader);
    return true;
}

void Plugin::BeginFrame() {
    // Inside the frame the binding stays until the frame's end restores the host's.
    ffglex::ScopedShaderBinding bind(shader.GetGLID());
    const FFGLViewportStruct& vp = GetViewport();
    UploadFrameUniforms(shader, frameUniforms_, float(vp.width), float(vp.height));
}

FFResult Plugin::InitGL(const FFGLViewportStruct& viewport) {
    // Programs are kept for their context's life; a context handed the key of a destroyed
    // one must not be given them, and instances of the old one must not release through it.
    if (ffglex::ForgetStaleContextPrograms()) fxgl::RetireContext(fxgl::CurrentContextRecord());
    glContext_ = fxgl::CurrentContextRecord();
    if (!quad.Initialise() || !BuildPrograms()) {
        DeInitGL();
        return FF_FAIL;
    }
    if (Init() != FF_SUCCESS) {
        DeInitGL();
        return FF_FAIL;
    }
    StoreViewport(viewport);
    return FF_SUCCESS;
}

Plugin::FrameUniforms Plugin::LookUpFrameUniforms(ffglex::FFGLShader& program) const {
    FrameUniforms at;
    at.time = program.FindUniform("time");
    at.deltaTime = program.FindUniform("deltaTime");
    at.frame = program.FindUniform("frame");
    at.resolution = program.FindUniform("resolution");
    at.bpm = program.FindUniform("bpm");
    at.phase = program.FindUniform("phase");
    for (const auto& param : params_)
        at.params.push_back(program.FindUniform(param->GetName().c_str()));
    return at;
}

void Plugin::UploadFrameUniforms(ffglex::FFGLShader& program, const FrameUniforms& at, float width,
                                 float height) const {
    program.Uniform1f(at.time, clock_.time);
    program.Uniform1f(at.deltaTime, clock_.deltaTime);
    program.Uniform1i(at.frame, clock_.frame);
    program.Uniform2f(at.resolution, width, height);
    program.Uniform1f(at.bpm, GetBpm());
    program.Uniform1f(at.phase, GetBarPhase());
    for (size_t i = 0; i < params_.size() && i < at.params.size(); ++i)
        program.Uniform1f(at.params[i], params_[i]->GetValueInRange());
}

FFResult Plugin::ProcessOpenGL(const ProcessOpenGLStruct& frame) {
    if (!ProgramsReady()) return FF_FAIL;
    hostClock_.Read(GetHostTime());
    clock_.Step(DemoClockEnabled(), hostClock_.Seconds(), MonotonicNs());

    // The host's bindings are read once here; every pass of the frame restores from them.
    ffglex::FrameBindings frameBindings;
    BeginFrame();

    // Trigger parameters would return to 0 here; only ranges and options exist.
    return Render(frame);
}

FFResult Plugin::DeInitGL() {
    // A host may destroy its context before releasing the instance (a closed output window):
    // its names went with it, and the same names in the current context may be the host's.
    contextGone_ = glContext_.key && !fxgl::IsCurrent(glContext_);
    std::optional<fxgl::ContextGoneScope> gone;
    if (contextGone_) gone.emplace();
    forgetsContext_ = contextGone_ && fxgl::RetireContext(glContext_);
    if (forgetsContext_) ffglex::ForgetContextPrograms(glContext_.key);
    shader.FreeGLResources();
    frameUniforms_ = {};
    quad.Release();
    Clean();
    contextGone_ = forgetsContext_ = false;
    glContext_ = {};
    return FF_SUCCESS;
}

} // namespace ffglqs
