#include "engine/fields/FieldSet.h"

#include "EmbeddedGLSL.h"
#include "engine/Definition.h"

namespace fx {

bool FieldSet::CompileMask() {
    auto& p = mask_;
    if (!CompilePass(p.program, glsl::mask_fs)) return false;
    p.inputTexture = p.program.FindUniform("inputTexture");
    p.maxUV = p.program.FindUniform("maxUV");
    p.fieldTexel = p.program.FindUniform("fieldTexel");
    p.maskMode = p.program.FindUniform("maskMode");
    p.lumaKey = p.program.FindUniform("lumaKey");
    return true;
}

bool FieldSet::CompileBlur() {
    auto& p = blur_;
    if (!CompilePass(p.program, glsl::blur_fs)) return false;
    p.src = p.program.FindUniform("src");
    p.dir = p.program.FindUniform("dir");
    p.passIndex = p.program.FindUniform("passIndex");
    return true;
}

bool FieldSet::CompileMotion() {
    auto& p = motionPass_;
    if (!CompilePass(p.program, glsl::motion_fs)) return false;
    p.inputTexture = p.program.FindUniform("inputTexture");
    p.prevTex = p.program.FindUniform("prevTex");
    p.maxUV = p.program.FindUniform("maxUV");
    p.fieldTexel = p.program.FindUniform("fieldTexel");
    p.sens = p.program.FindUniform("sens");
    p.decay = p.program.FindUniform("decay");
    p.warm = p.program.FindUniform("warm");
    return true;
}

bool FieldSet::CompilePhysics() {
    auto& sig = signalPass_;
    if (!CompilePass(sig.program, glsl::physics_signal_fs)) return false;
    sig.fieldTex = sig.program.FindUniform("fieldTex");
    sig.physVTex = sig.program.FindUniform("physVTex");
    sig.fieldTexel = sig.program.FindUniform("fieldTexel");
    auto& p = physicsPass_;
    if (!CompilePass(p.program, glsl::physics_fs)) return false;
    p.fieldTex = p.program.FindUniform("fieldTex");
    p.physTex = p.program.FindUniform("physTex");
    p.physVTex = p.program.FindUniform("physVTex");
    p.signalTex = p.program.FindUniform("signalTex");
    p.fieldTexel = p.program.FindUniform("fieldTexel");
    p.dt = p.program.FindUniform("dt");
    p.warm = p.program.FindUniform("warm");
    p.inertia = p.program.FindUniform("inertia");
    return true;
}

bool FieldSet::CompileMaskStabiliser() {
    auto& p = maskStabPass_;
    if (!CompilePass(p.program, glsl::field_stab_fs)) return false;
    p.curTex = p.program.FindUniform("curTex");
    p.prevTex = p.program.FindUniform("prevTex");
    p.amin = p.program.FindUniform("amin");
    p.warm = p.program.FindUniform("warm");
    return true;
}

bool FieldSet::CompileInertia() {
    auto& p = inertiaPass_;
    if (!CompilePass(p.program, glsl::inertia_fs)) return false;
    p.physTex = p.program.FindUniform("physTex");
    p.aspYX = p.program.FindUniform("aspYX");
    return true;
}

bool FieldSet::Allocate(int height, const Definition& def, FrameStep& frameStep) {
    if (height == height_ && maskTarget_.Exists() && blurTarget_.Exists()) return true;

    // All or nothing: a set that fails part-way is released whole and the stored size
    // forgotten, so no pass draws into a missing or stale target and the next frame makes
    // the whole set again.
    height_ = 0;
    if (!createTargets(height, def)) {
        releaseTargets();
        return false;
    }
    height_ = height;
    maskWarm_.Restart();
    if (def.engineMotion) motionWarm_.Restart();
    physicsWarm_.Restart();
    frameStep.lastTime = -1.0;
    return true;
}

bool FieldSet::createTargets(int height, const Definition& def) {
    const int w = kFieldWidth;
    auto make = [&](ffglex::FFGLFBO& t) { return t.Initialise(w, height, GL_RGBA16F); };
    if (!make(maskTarget_) || !make(blurTarget_) || !make(maskStab_.element[0]) ||
        !make(maskStab_.element[1]))
        return false;
    if (def.engineMotion) {
        for (auto& e : motion_.element) {
            if (!make(e)) return false;
            e.Clear();
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (!make(physics_.element[i]) || !make(spring_.element[i])) return false;
        if (i == 0 && def.genericInertia && !make(inertia_)) return false;
        physics_.element[i].Clear();
        spring_.element[i].Clear();
    }
    return signal_.Initialise(w + 2 * kSignalMargin, height + 2 * kSignalMargin, GL_RGBA32F) &&
           makePhysicsFramebuffers();
}

void FieldSet::releaseTargets() {
    maskTarget_.Release();
    blurTarget_.Release();
    inertia_.Release();
    signal_.Release();
    maskStab_.Release();
    motion_.Release();
    releasePhysicsFramebuffers();
    physics_.Release();
    spring_.Release();
    height_ = 0;
}

void FieldSet::RunMask(GLuint input, float maxU, float maxV, const MaskSettings& s,
                       const ffglex::FFGLScreenQuad& quad) {
    // Four draws at the field size, through one viewport.
    glViewport(0, 0, kFieldWidth, height_);
    {
        ffglex::ScopedShaderBinding bind(mask_.program.GetGLID());
        PassTextures tex(mask_.program);
        tex.Bind(MaskPass::kInput, input, mask_.inputTexture);
        mask_.program.Uniform2f(mask_.maxUV, maxU, maxV);
        mask_.program.Uniform2f(mask_.fieldTexel, TexelX(), TexelY());
        mask_.program.Uniform1f(mask_.maskMode, s.maskMode);
        mask_.program.Uniform1f(mask_.lumaKey, s.lumaKey);
        DrawAtViewport(maskTarget_, quad);
    }
    {
        ffglex::ScopedShaderBinding bind(blur_.program.GetGLID());
        {
            PassTextures tex(blur_.program);
            tex.Bind(BlurPass::kSrc, maskTarget_.GetTextureID(), blur_.src);
            blur_.program.Uniform2f(blur_.dir, TexelX(), 0.0f);
            blur_.program.Uniform1f(blur_.passIndex, 0.0f);
            DrawAtViewport(blurTarget_, quad);
        }
        {
            PassTextures tex(blur_.program);
            tex.Bind(BlurPass::kSrc, blurTarget_.GetTextureID(), blur_.src);
            blur_.program.Uniform2f(blur_.dir, 0.0f, TexelY());
            blur_.program.Uniform1f(blur_.passIndex, 1.0f);
            DrawAtViewport(maskTarget_, quad);
        }
    }
    {
        auto& p = maskStabPass_;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex(p.program);
        tex.Bind(StabiliserPass::kCur, maskTarget_.GetTextureID(), p.curTex);
        tex.Bind(StabiliserPass::kPrev, maskStab_.Current().GetTextureID(), p.prevTex);
        p.program.Uniform1f(p.amin, s.amin);
        p.program.Uniform1f(p.warm, maskWarm_.Uniform());
        DrawAtViewport(maskStab_.Next(), quad);
    }
    maskStab_.Flip();
    maskWarm_.AfterDraw();
}

void FieldSet::RunMotion(GLuint input, float maxU, float maxV, float sens, float decay,
                         const ffglex::FFGLScreenQuad& quad) {
    if (!motion_.Exists()) return;
    {
        auto& p = motionPass_;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex(p.program);
        tex.Bind(MotionPass::kInput, input, p.inputTexture);
        tex.Bind(MotionPass::kPrev, motion_.Current().GetTextureID(), p.prevTex);
        p.program.Uniform2f(p.maxUV, maxU, maxV);
        p.program.Uniform2f(p.fieldTexel, TexelX(), TexelY());
        p.program.Uniform1f(p.sens, sens);
        p.program.Uniform1f(p.decay, decay);
        p.program.Uniform1f(p.warm, motionWarm_.Uniform());
        DrawInto(motion_.Next(), quad);
    }
    motion_.Flip();
    motionWarm_.AfterDraw();
}

bool FieldSet::makePhysicsFramebuffers() {
    releasePhysicsFramebuffers();
    glGenFramebuffers(2, physicsFbo_);
    bool complete = true;
    for (int i = 0; i < 2; ++i) {
        ffglex::ScopedFBOBinding bind(physicsFbo_[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               spring_.element[i].GetTextureID(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                               physics_.element[i].GetTextureID(), 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) releasePhysicsFramebuffers();
    return complete;
}

void FieldSet::releasePhysicsFramebuffers() {
    if (physicsFbo_[0] || physicsFbo_[1]) glDeleteFramebuffers(2, physicsFbo_);
    physicsFbo_[0] = physicsFbo_[1] = 0;
}

void FieldSet::RunPhysics(float dt, float inertia, const ffglex::FFGLScreenQuad& quad) {
    {
        auto& p = signalPass_;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex(p.program);
        tex.Bind(SignalPass::kField, MaskField(), p.fieldTex);
        tex.Bind(SignalPass::kSpring, spring_.Current().GetTextureID(), p.physVTex);
        p.program.Uniform2f(p.fieldTexel, TexelX(), TexelY());
        DrawInto(signal_, quad);
    }
    {
        auto& p = physicsPass_;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex(p.program);
        tex.Bind(PhysicsPass::kField, MaskField(), p.fieldTex);
        tex.Bind(PhysicsPass::kPhys, physics_.Current().GetTextureID(), p.physTex);
        tex.Bind(PhysicsPass::kSpring, spring_.Current().GetTextureID(), p.physVTex);
        tex.Bind(PhysicsPass::kSignal, signal_.GetTextureID(), p.signalTex);
        p.program.Uniform2f(p.fieldTexel, TexelX(), TexelY());
        p.program.Uniform1f(p.dt, dt);
        p.program.Uniform1f(p.warm, physicsWarm_.Uniform());
        p.program.Uniform1f(p.inertia, inertia);
        // One draw writes this frame's spring and physics elements together.
        ffglex::ScopedFBOBinding target(physicsFbo_[1 - physics_.index]);
        glViewport(0, 0, kFieldWidth, height_);
        quad.Draw();
    }
    physics_.Flip();
    spring_.Flip();
    physicsWarm_.AfterDraw();
}

void FieldSet::RunInertia(float aspYX, const ffglex::FFGLScreenQuad& quad) {
    if (!inertia_.Exists()) return;
    auto& p = inertiaPass_;
    ffglex::ScopedShaderBinding bind(p.program.GetGLID());
    PassTextures tex(p.program);
    tex.Bind(InertiaPass::kPhys, PhysicsField(), p.physTex);
    p.program.Uniform1f(p.aspYX, aspYX);
    DrawInto(inertia_, quad);
}

void FieldSet::Release() {
    for (ffglex::FFGLShader* p :
         {&mask_.program, &blur_.program, &maskStabPass_.program, &motionPass_.program,
          &signalPass_.program, &physicsPass_.program, &inertiaPass_.program})
        p->FreeGLResources();
    releaseTargets();
}

} // namespace fx
