#include "ffgl/ffglqs/Plugin.h"

#include "ffgl/ffglex/Scoped.h"

namespace ffglqs {

Plugin::Plugin() {
    clock_.startNs = WallClockNs();
    SetTimeSupported(true);
}

Plugin::~Plugin() = default;

const Param* Plugin::GetParamInfo(uint32_t index) const {
    return index < params_.size() ? params_[index].get() : nullptr;
}

bool Plugin::SetFloatParameter(uint32_t index, float value) {
    return index < params_.size() && params_[index]->SetValue(value);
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

FFResult Plugin::InitGL(const FFGLViewportStruct& viewport) {
    if (!shader.Compile(VertexShaderText(), FragmentShaderText()) || !quad.Initialise()) {
        DeInitGL();
        return FF_FAIL;
    }
    lookUpUniforms();
    if (Init() != FF_SUCCESS) {
        DeInitGL();
        return FF_FAIL;
    }
    StoreViewport(viewport);
    return FF_SUCCESS;
}

void Plugin::lookUpUniforms() {
    const GLuint p = shader.GetGLID();
    defaults_.time = glGetUniformLocation(p, "time");
    defaults_.deltaTime = glGetUniformLocation(p, "deltaTime");
    defaults_.frame = glGetUniformLocation(p, "frame");
    defaults_.resolution = glGetUniformLocation(p, "resolution");
    defaults_.bpm = glGetUniformLocation(p, "bpm");
    defaults_.phase = glGetUniformLocation(p, "phase");
    paramLocations_.clear();
    for (const auto& param : params_)
        paramLocations_.push_back(glGetUniformLocation(p, param->GetName().c_str()));
}

FFResult Plugin::ProcessOpenGL(const ProcessOpenGLStruct& frame) {
    if (!shader.IsReady()) return FF_FAIL;
    clock_.Step(DemoClockEnabled(), GetHostTime(), WallClockNs());

    // The host's bindings are read once here; every pass of the frame restores from them.
    ffglex::FrameBindings frameBindings;
    ffglex::ScopedShaderBinding bind(shader.GetGLID());
    const FFGLViewportStruct& vp = GetViewport();
    glUniform1f(defaults_.time, clock_.time);
    glUniform1f(defaults_.deltaTime, clock_.deltaTime);
    glUniform1i(defaults_.frame, clock_.frame);
    glUniform2f(defaults_.resolution, float(vp.width), float(vp.height));
    glUniform1f(defaults_.bpm, GetBpm());
    glUniform1f(defaults_.phase, GetBarPhase());
    for (size_t i = 0; i < params_.size(); ++i)
        if (paramLocations_[i] >= 0) glUniform1f(paramLocations_[i], params_[i]->GetValue());

    // Trigger parameters would return to 0 here; only ranges and options exist.
    return Render(frame);
}

FFResult Plugin::DeInitGL() {
    shader.FreeGLResources();
    quad.Release();
    Clean();
    return FF_SUCCESS;
}

} // namespace ffglqs
