#include "gpu/Pass.h"

#include "GpuGLSL.h"

namespace fx {

Uniform::Uniform(Pass& pass, const char* name) : pass_(pass), name_(name), next_(pass.uniforms_) {
    pass.uniforms_ = this;
}

void Uniform::Set(int x) const {
    pass_.program_.Uniform1i(location_, x);
}
void Uniform::Set(float x) const {
    pass_.program_.Uniform1f(location_, x);
}
void Uniform::Set(float x, float y) const {
    pass_.program_.Uniform2f(location_, x, y);
}
void Uniform::Set(float x, float y, float z) const {
    pass_.program_.Uniform3f(location_, x, y, z);
}
void Uniform::Set(float x, float y, float z, float w) const {
    pass_.program_.Uniform4f(location_, x, y, z, w);
}

std::string PassFragmentText(const char* fragmentBody, const char* defines) {
    return std::string(glsl::pass_prelude) + defines + fragmentBody;
}

// A build is a start that is waited for.
bool Pass::Build(const char* fragmentBody, const char* defines) {
    return Start(fragmentBody, defines) && Finish();
}

bool Pass::Build(const char* vertexText, const char* fragmentBody, const char* defines) {
    return Start(vertexText, fragmentBody, defines) && Finish();
}

bool Pass::BuildTexts(const std::string& vertex, const std::string& fragment) {
    return StartTexts(vertex, fragment) && Finish();
}

bool Pass::Start(const char* fragmentBody, const char* defines) {
    return StartTexts(glsl::engine_vs, PassFragmentText(fragmentBody, defines));
}

bool Pass::Start(const char* vertexText, const char* fragmentBody, const char* defines) {
    return StartTexts(vertexText, PassFragmentText(fragmentBody, defines));
}

bool Pass::StartTexts(const std::string& vertex, const std::string& fragment) {
    const bool ok = program_.StartCompile(vertex, fragment);
    lookUp();
    return ok;
}

bool Pass::Poll() {
    if (program_.IsReady()) return true;
    const bool ready = program_.Poll() == ffglex::FFGLShader::Build::kReady;
    if (ready) lookUp();
    return ready;
}

bool Pass::Finish() {
    if (program_.IsReady()) return true;
    const bool ready = program_.Finish();
    lookUp();
    return ready;
}

void Pass::Release() {
    program_.FreeGLResources();
    lookUp();
}

void Pass::lookUp() {
    for (Uniform* u = uniforms_; u; u = u->next_)
        u->location_ = program_.IsReady() ? program_.FindUniform(u->name_) : -1;
}

} // namespace fx
