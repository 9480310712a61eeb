/*
 * Uniforms link themselves into their pass's list as they are constructed, and lookUp refreshes
 * every location whenever the program may have changed. Each Build is a Start followed by Finish,
 * except under DeferBuilds, where Start only stores the texts. Poll and Finish make a stored build
 * later: Poll tries Adopt first, then spends the frame gate's unit before compiling, while Finish
 * compiles and waits. Admit runs before each draw and adds a per-format warm mask, so a program's
 * first draw into each format also costs a unit.
 */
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

// A build is a start that is waited for (a declaration while builds are deferred).
bool Pass::Build(const char* fragmentBody, const char* defines) {
    // While builds are deferred, a successful Start counts as a whole build and Finish is not
    // called.
    return Start(fragmentBody, defines) && (BuildsDeferred() || Finish());
}

bool Pass::Build(const char* vertexText, const char* fragmentBody, const char* defines) {
    return Start(vertexText, fragmentBody, defines) && (BuildsDeferred() || Finish());
}

bool Pass::BuildTexts(const std::string& vertex, const std::string& fragment) {
    return StartTexts(vertex, fragment) && (BuildsDeferred() || Finish());
}

bool Pass::Start(const char* fragmentBody, const char* defines) {
    return StartTexts(glsl::engine_vs, PassFragmentText(fragmentBody, defines));
}

bool Pass::Start(const char* vertexText, const char* fragmentBody, const char* defines) {
    return StartTexts(vertexText, PassFragmentText(fragmentBody, defines));
}

bool Pass::StartTexts(const std::string& vertex, const std::string& fragment) {
    if (BuildsDeferred()) {
        // Any earlier program and warm marks are dropped first. An empty vertex text leaves
        // nothing declared and returns false.
        Release();
        if (vertex.empty()) return false;
        vertex_ = vertex;
        fragment_ = fragment;
        return true;
    }
    const bool ok = program_.StartCompile(vertex, fragment);
    // Locations are looked up at once but stay -1 until the program is ready.
    lookUp();
    return ok;
}

bool Pass::Poll() {
    if (program_.IsReady()) return true;
    if (Declared()) {
        FrameGate* gate = FrameGate::Current();
        const bool adopted = program_.Adopt(vertex_, fragment_);
        if (!adopted) {
            // With no unit left this frame, the texts are kept, so a later Poll tries again.
            if (gate && !gate->Take()) return false;
            const bool started = program_.StartCompile(vertex_, fragment_);
            // The texts are cleared before the start is checked, so a failed compile is not
            // retried on every frame.
            vertex_.clear();
            fragment_.clear();
            if (!started) return false;
            // Outside a frame, or for a gate that waits, the build is waited for.
            if (!gate || gate->Waits()) return Finish();
        }
        vertex_.clear();
        fragment_.clear();
    }
    // After an adopt or a start, the driver is asked without waiting.
    const bool ready = program_.Poll() == ffglex::FFGLShader::Build::kReady;
    if (ready) lookUp();
    return ready;
}

bool Pass::Finish() {
    if (program_.IsReady()) return true;
    if (Declared()) {
        // Finish does not consult the gate: it compiles a declared build regardless of the budget.
        const bool started = program_.StartCompile(vertex_, fragment_);
        vertex_.clear();
        fragment_.clear();
        if (!started) return false;
    }
    const bool ready = program_.Finish();
    lookUp();
    return ready;
}

bool Pass::Admit(uint32_t format) {
    FrameGate* gate = FrameGate::Current();
    if (!gate) return Poll();
    if (gate->Stopped()) return false;
    // The warm_ mask skips the gate entirely once every bit of format has been seen warm.
    if (program_.IsReady() && (warm_ & format) == format) return true;
    const bool ready = gate->Waits() ? Finish() : Poll();
    // Another holder of the shared program may already have warmed this format, so its mark is
    // taken without spending a unit.
    if (ready && program_.IsWarm(format)) warm_ |= format;
    if (ready && (warm_ & format) == format) return true;
    // Its first draw into this format finishes it: the frame's unit.
    if (!ready || !gate->Take()) {
        gate->Stop();
        return false;
    }
    program_.MarkWarm(format);
    warm_ |= format;
    return true;
}

void Pass::Release() {
    program_.FreeGLResources();
    vertex_.clear();
    fragment_.clear();
    warm_ = 0;
    // The program is no longer ready, so every location resets to -1.
    lookUp();
}

void Pass::lookUp() {
    for (Uniform* u = uniforms_; u; u = u->next_)
        u->location_ = program_.IsReady() ? program_.FindUniform(u->name_) : -1;
}

} // namespace fx
