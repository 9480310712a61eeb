/*
 * Builds and runs the GPU passes that keep the analysis fields up to date at field width. The
 * Compile methods build each program from its GLSL source, and Allocate makes every render target
 * for one height, all or nothing. Each frame, RunMask draws the raw mask (with motion when the
 * motion pair exists), a horizontal blur, then a vertical finish blended with last frame's
 * stabilised mask. RunPhysics reads the stabilised mask and the physics state, and RunInertia
 * reads the physics field. Each step reads the field the step before it has just flipped in, so
 * the three run in that order.
 */
#include "engine/fields/FieldSet.h"

#include "EngineGLSL.h"
#include "engine/Definition.h"

namespace fx {

bool FieldSet::CompileMask(bool withMotion) {
    // Only the chosen program is built; RunMask later uses maskMotion_ exactly when the motion
    // pair was allocated, which Allocate does when def.engineMotion is set.
    return withMotion ? maskMotion_.Build(glsl::mask_motion_fs) : mask_.Build(glsl::mask_fs);
}

bool FieldSet::CompileBlur() {
    // The && short-circuits, so the finish program is not built when the horizontal blur fails.
    return blur_.Build(glsl::blur_h_fs) && finish_.Build(glsl::mask_finish_fs);
}

bool FieldSet::CompilePhysics() {
    return signalPass_.Build(glsl::physics_signal_fs) && physicsPass_.Build(glsl::physics_fs);
}

bool FieldSet::CompileInertia() {
    return inertiaPass_.Build(glsl::inertia_fs);
}

bool FieldSet::Allocate(int height, const Definition& def, FrameStep& frameStep) {
    // Nothing is remade when the height matches, a raw mask target exists (maskTarget_ or the
    // motion pair) and the blur target exists.
    if (height == height_ && hasRawMask() && blurTarget_.Exists()) return true;

    // All or nothing: a set that fails part-way is released whole and the stored size
    // forgotten, so no pass draws into a missing or stale target and the next frame makes
    // the whole set again.
    height_ = 0;
    if (!createTargets(height, def)) {
        releaseTargets();
        return false;
    }
    // The height is stored only after every target was made, so a failed call leaves height_ at 0
    // and the next call tries again.
    height_ = height;
    // New targets hold cleared or fresh content, so each temporal pass restarts its warm-up;
    // motion's only when its pair was made.
    maskWarm_.Restart();
    if (def.engineMotion) motionWarm_.Restart();
    physicsWarm_.Restart();
    frameStep.Forget();
    return true;
}

bool FieldSet::createTargets(int height, const Definition& def) {
    const int w = kFieldWidth;
    // Single-attachment targets share one size and format: kFieldWidth by height, RGBA16F.
    auto make = [&](ffglex::FFGLFBO& t) { return t.Initialise(w, height, GL_RGBA16F); };
    if (!make(blurTarget_) || !make(maskStab_.element[0]) || !make(maskStab_.element[1]))
        return false;
    if (def.engineMotion) {
        for (auto& e : motion_.element) {
            // Two attachments per element; cleared because the passes read the previous element as
            // history.
            if (!e.Initialise(w, height, GL_RGBA16F, 2)) return false;
            e.Clear();
        }
    } else if (!make(maskTarget_)) {
        return false;
    }
    for (auto& e : physics_.element) {
        if (!e.Initialise(w, height, GL_RGBA16F, 2)) return false;
        e.Clear();
    }
    if (def.genericInertia && !make(inertia_)) return false;
    // Padded by kSignalMargin on every side: at height 270 the signal target is 486 by 276, in
    // RGBA32F.
    return signal_.Initialise(w + 2 * kSignalMargin, height + 2 * kSignalMargin, GL_RGBA32F);
}

void FieldSet::releaseTargets() {
    maskTarget_.Release();
    blurTarget_.Release();
    inertia_.Release();
    signal_.Release();
    maskStab_.Release();
    motion_.Release();
    physics_.Release();
    // Forgetting the height makes the next Allocate rebuild instead of returning early.
    height_ = 0;
}

void FieldSet::RunMask(GLuint input, float maxU, float maxV, const MaskSettings& s, float sens,
                       float decay, const ffglex::FFGLScreenQuad& quad) {
    // Three draws at the field size, through one viewport.
    glViewport(0, 0, kFieldWidth, height_);
    const bool withMotion = motion_.Exists();
    {
        MaskPass& p = withMotion ? maskMotion_ : mask_;
        // A refused format ends the whole method here, so the blur, finish and both flips are
        // skipped this frame.
        if (!p.Admit(FormatBit((withMotion ? motion_.Next() : maskTarget_).GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.inputTexture, input);
        if (withMotion) {
            // Motion history comes from the current element while the draw writes the next one.
            tex.Bind(maskMotion_.prevTex, motion_.Current().GetTextureID(kMotionAttachment));
            maskMotion_.sens.Set(sens);
            maskMotion_.decay.Set(decay);
            maskMotion_.warm.Set(motionWarm_.Uniform());
        }
        p.maxUV.Set(maxU, maxV);
        p.fieldTexel.Set(TexelX(), TexelY());
        p.maskMode.Set(s.maskMode);
        p.lumaKey.Set(s.lumaKey);
        DrawAtViewport(withMotion ? motion_.Next() : maskTarget_, quad);
    }
    GLuint rawMask = maskTarget_.GetTextureID();
    if (withMotion) {
        // Read before the flip, while the element just written is still Next.
        rawMask = motion_.Next().GetTextureID(kRawMaskAttachment);
        motion_.Flip();
        motionWarm_.AfterDraw();
    }
    {
        auto& p = blur_;
        if (!p.Admit(FormatBit(blurTarget_.GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.src, rawMask);
        // One texel sideways, 1/kFieldWidth, for the horizontal half.
        p.dir.Set(TexelX(), 0.0f);
        DrawAtViewport(blurTarget_, quad);
    }
    {
        auto& p = finish_;
        if (!p.Admit(FormatBit(maskStab_.Next().GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.src, blurTarget_.GetTextureID());
        // The finish blends with last frame's stabilised mask, stepping one texel vertically
        // (1/height).
        tex.Bind(p.prevTex, maskStab_.Current().GetTextureID());
        p.dir.Set(0.0f, TexelY());
        p.amin.Set(s.amin);
        p.warm.Set(maskWarm_.Uniform());
        DrawAtViewport(maskStab_.Next(), quad);
    }
    // After the flip the new mask is Current, which MaskField returns to the physics passes.
    maskStab_.Flip();
    maskWarm_.AfterDraw();
}

void FieldSet::RunPhysics(float dt, float inertia, const ffglex::FFGLScreenQuad& quad) {
    // Both passes read this frame's starting state from Current; only the physics pass writes
    // Next.
    const ffglex::FFGLFBO& state = physics_.Current();
    {
        auto& p = signalPass_;
        if (!p.Admit(FormatBit(signal_.GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.fieldTex, MaskField());
        tex.Bind(p.physVTex, state.GetTextureID(kSpringAttachment));
        p.fieldTexel.Set(TexelX(), TexelY());
        DrawInto(signal_, quad);
    }
    {
        auto& p = physicsPass_;
        if (!p.Admit(FormatBit(physics_.Next().GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.fieldTex, MaskField());
        tex.Bind(p.physTex, state.GetTextureID(kPhysicsAttachment));
        tex.Bind(p.physVTex, state.GetTextureID(kSpringAttachment));
        tex.Bind(p.signalTex, signal_.GetTextureID());
        p.fieldTexel.Set(TexelX(), TexelY());
        p.dt.Set(dt);
        p.warm.Set(physicsWarm_.Uniform());
        p.inertia.Set(inertia);
        // One draw writes this frame's spring and physics fields together.
        DrawInto(physics_.Next(), quad);
    }
    // Flipped only when both draws ran, so an early return keeps the old state current.
    physics_.Flip();
    physicsWarm_.AfterDraw();
}

void FieldSet::RunInertia(float aspYX, const ffglex::FFGLScreenQuad& quad) {
    // The inertia target exists only when the definition asked for it, so without it this is a
    // no-op.
    if (!inertia_.Exists()) return;
    auto& p = inertiaPass_;
    if (!p.Admit(FormatBit(inertia_.GetFormat()))) return;
    ffglex::ScopedShaderBinding bind(p.GetGLID());
    PassTextures tex;
    // PhysicsField is the element RunPhysics just flipped in.
    tex.Bind(p.physTex, PhysicsField());
    p.aspYX.Set(aspYX);
    DrawInto(inertia_, quad);
}

void FieldSet::Release() {
    // All seven programs are released, whether or not each was built.
    for (Pass* p : std::initializer_list<Pass*>{&mask_, &maskMotion_, &blur_, &finish_,
                                                &signalPass_, &physicsPass_, &inertiaPass_})
        p->Release();
    releaseTargets();
}

} // namespace fx
