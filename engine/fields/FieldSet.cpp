#include "engine/fields/FieldSet.h"

#include "EmbeddedGLSL.h"
#include "engine/FXBase.h"

namespace fx {

bool FieldSet::CompileMask() {
    return mask_.Compile(glsl::engine_vs, glsl::mask_fs);
}
bool FieldSet::CompileBlur() {
    return blur_.Compile(glsl::engine_vs, glsl::blur_fs);
}
bool FieldSet::CompileMotion() {
    return motionProgram_.Compile(glsl::engine_vs, glsl::motion_fs);
}
bool FieldSet::CompilePhysics() {
    return physicsProgram_.Compile(glsl::engine_vs, glsl::physics_fs);
}
bool FieldSet::CompileMaskStabiliser() {
    return maskStabProgram_.Compile(glsl::engine_vs, glsl::field_stab_fs);
}
bool FieldSet::CompileInertia() {
    return inertiaProgram_.Compile(glsl::engine_vs, glsl::inertia_fs);
}

bool FieldSet::Allocate(int height, const Definition& def, FrameStep& frameStep) {
    if (height == height_ && maskTarget_.Exists() && blurTarget_.Exists()) return true;

    const int w = kFieldWidth;
    if (!maskTarget_.Initialise(w, height, GL_RGBA16F) ||
        !blurTarget_.Initialise(w, height, GL_RGBA16F) ||
        !maskStab_.element[0].Initialise(w, height, GL_RGBA16F) ||
        !maskStab_.element[1].Initialise(w, height, GL_RGBA16F)) {
        return false;
    }
    height_ = height;
    maskWarm_.Restart();

    // From here a failure forgets the stored size so the next frame makes the whole set
    // again: no later pass may draw into a missing target.
    auto failed = [this] {
        height_ = 0;
        return false;
    };
    if (def.engineMotion) {
        for (auto& e : motion_.element) {
            if (!e.Initialise(w, height, GL_RGBA16F)) return failed();
            e.Clear();
        }
        motionWarm_.Restart();
    }
    for (int i = 0; i < 2; ++i) {
        if (!physics_.element[i].Initialise(w, height, GL_RGBA16F) ||
            !spring_.element[i].Initialise(w, height, GL_RGBA16F))
            return failed();
        if (i == 0 && def.genericInertia && !inertia_.Initialise(w, height, GL_RGBA16F))
            return failed();
        physics_.element[i].Clear();
        spring_.element[i].Clear();
    }
    physicsWarm_.Restart();
    frameStep.lastTime = -1.0;
    return true;
}

void FieldSet::RunMask(GLuint input, float maxU, float maxV, const MaskSettings& s,
                       const ffglex::FFGLScreenQuad& quad) {
    {
        ffglex::ScopedShaderBinding bind(mask_.GetGLID());
        PassTextures tex;
        tex.Bind(0, input);
        mask_.Set("inputTexture", 0);
        mask_.Set("maxUV", maxU, maxV);
        mask_.Set("fieldTexel", TexelX(), TexelY());
        mask_.Set("maskMode", s.maskMode);
        mask_.Set("lumaKey", s.lumaKey);
        DrawInto(maskTarget_, quad);
    }
    {
        ffglex::ScopedShaderBinding bind(blur_.GetGLID());
        blur_.Set("src", 0);
        {
            PassTextures tex;
            tex.Bind(0, maskTarget_.GetTextureID());
            blur_.Set("dir", TexelX(), 0.0f);
            blur_.Set("passIndex", 0.0f);
            DrawInto(blurTarget_, quad);
        }
        {
            PassTextures tex;
            tex.Bind(0, blurTarget_.GetTextureID());
            blur_.Set("dir", 0.0f, TexelY());
            blur_.Set("passIndex", 1.0f);
            DrawInto(maskTarget_, quad);
        }
    }
    {
        ffglex::ScopedShaderBinding bind(maskStabProgram_.GetGLID());
        PassTextures tex;
        tex.Bind(0, maskTarget_.GetTextureID());
        tex.Bind(1, maskStab_.Current().GetTextureID());
        maskStabProgram_.Set("curTex", 0);
        maskStabProgram_.Set("prevTex", 1);
        maskStabProgram_.Set("amin", s.amin);
        maskStabProgram_.Set("warm", maskWarm_.Uniform());
        DrawInto(maskStab_.Next(), quad);
    }
    maskStab_.Flip();
    maskWarm_.AfterDraw();
}

void FieldSet::RunMotion(GLuint input, float maxU, float maxV, float sens, float decay,
                         const ffglex::FFGLScreenQuad& quad) {
    if (!motion_.Exists()) return;
    {
        ffglex::ScopedShaderBinding bind(motionProgram_.GetGLID());
        PassTextures tex;
        tex.Bind(0, input);
        tex.Bind(1, motion_.Current().GetTextureID());
        motionProgram_.Set("inputTexture", 0);
        motionProgram_.Set("prevTex", 1);
        motionProgram_.Set("maxUV", maxU, maxV);
        motionProgram_.Set("fieldTexel", TexelX(), TexelY());
        motionProgram_.Set("sens", sens);
        motionProgram_.Set("decay", decay);
        motionProgram_.Set("warm", motionWarm_.Uniform());
        DrawInto(motion_.Next(), quad);
    }
    motion_.Flip();
    motionWarm_.AfterDraw();
}

void FieldSet::RunPhysics(float dt, float inertia, const ffglex::FFGLScreenQuad& quad) {
    {
        ffglex::ScopedShaderBinding bind(physicsProgram_.GetGLID());
        PassTextures tex;
        tex.Bind(0, MaskField());
        tex.Bind(1, physics_.Current().GetTextureID());
        tex.Bind(2, spring_.Current().GetTextureID());
        physicsProgram_.Set("fieldTex", 0);
        physicsProgram_.Set("physTex", 1);
        physicsProgram_.Set("physVTex", 2);
        physicsProgram_.Set("fieldTexel", TexelX(), TexelY());
        physicsProgram_.Set("dt", dt);
        physicsProgram_.Set("warm", physicsWarm_.Uniform());
        physicsProgram_.Set("inertia", inertia);
        // Both draws see the same inputs and differ only in what they write.
        physicsProgram_.Set("stage", 0.0f);
        DrawInto(spring_.Next(), quad);
        physicsProgram_.Set("stage", 1.0f);
        DrawInto(physics_.Next(), quad);
    }
    physics_.Flip();
    spring_.Flip();
    physicsWarm_.AfterDraw();
}

void FieldSet::RunInertia(float aspYX, const ffglex::FFGLScreenQuad& quad) {
    if (!inertia_.Exists()) return;
    ffglex::ScopedShaderBinding bind(inertiaProgram_.GetGLID());
    PassTextures tex;
    tex.Bind(0, PhysicsField());
    inertiaProgram_.Set("physTex", 0);
    inertiaProgram_.Set("aspYX", aspYX);
    DrawInto(inertia_, quad);
}

void FieldSet::Release() {
    for (ffglex::FFGLShader* p :
         {&mask_, &blur_, &maskStabProgram_, &motionProgram_, &physicsProgram_, &inertiaProgram_})
        p->FreeGLResources();
    maskTarget_.Release();
    blurTarget_.Release();
    inertia_.Release();
    maskStab_.Release();
    motion_.Release();
    physics_.Release();
    spring_.Release();
    height_ = 0;
}

} // namespace fx
