// The optional memory passes an effect can switch on in its constructor: past input
// frames (EnableHistory, read as echoTex0..3), a smaller pre-pass drawn by the effect's
// fxPre (EnablePre, read as preTex) and a memory carried from frame to frame drawn by its
// fxState (EnableState, read as stateTex). They run between the field passes and the
// effect pass.
#pragma once

#include "engine/FrameMath.h"
#include "engine/RenderTargets.h"
#include "ffgl/ffglex/FFGLShader.h"

class FXBase;

namespace fx {

struct MemoryFrame {
    GLuint input = 0; // the frame's input texture
    float maxU = 1.0f, maxV = 1.0f;
    GLuint maskField = 0, motionField = 0, physField = 0; // motionField 0 without motion
    float fieldTexelX = 0.0f, fieldTexelY = 0.0f;
    float beatClock = 0.0f;
    double hostTime = 0.0;
    Size viewport;            // host viewport
    Size internal;            // internal render size
    int internalHeightRaw = 0; // internal height before its minimum of 16
};

class MemoryPasses {
public:
    explicit MemoryPasses(FXBase& owner) : owner_(owner) {}

    // GL initialisation, in the pipeline's order: state, pre, history copy.
    bool CompileState();
    bool CompilePre();
    bool CompileHistory();

    void RunHistory(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad);
    void RunPre(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad);
    void RunState(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad);

    // Binds the enabled memories to the effect program (bound by the caller).
    void BindForEffect(ffglex::FFGLShader& effect, PassTextures& textures, double hostTime);

    void Release();

private:
    FXBase& owner_;
};

} // namespace fx
