// The analysis fields at field resolution (480 texels wide): the mask field with its soft
// and wide blurs and luma, the motion field, and the physics field (body velocity and a
// spring-damped displacement) with its inertia low-pass. One allocation step makes all of
// them; each frame the mask, motion and physics passes bring them up to date.
#pragma once

#include "engine/FrameMath.h"
#include "gpu/RenderTargets.h"

namespace fx {

struct Definition;

struct MaskSettings {
    float maskMode = 0.0f; // 0 alpha, 1 luma key, 2 full frame
    float lumaKey = 0.12f;
    float amin = 1.0f;
};

class FieldSet {
public:
    // Programs, compiled at GL initialisation in the pipeline's order.
    // The mask pass, with the motion field in the same draw when the definition has it.
    bool CompileMask(bool withMotion);
    // Both halves of the mask blur; the second also steadies the field over time.
    bool CompileBlur();
    bool CompilePhysics();
    bool CompileInertia();

    // Makes every field target for this height (width 480) when the size changed or the
    // mask targets are missing. False when any target cannot be made.
    bool Allocate(int height, const Definition& def, FrameStep& frameStep);

    // The mask field and, when it exists, the motion field (sens, decay: Motion_Sens and
    // this frame's share of the history kept), from one read of the input.
    void RunMask(GLuint input, float maxU, float maxV, const MaskSettings& settings, float sens,
                 float decay, const ffglex::FFGLScreenQuad& quad);
    void RunPhysics(float dt, float inertia, const ffglex::FFGLScreenQuad& quad);
    // Low-passed displacement, read once per pixel by the effect; aspYX = viewport height / width.
    void RunInertia(float aspYX, const ffglex::FFGLScreenQuad& quad);

    void Release();
    // Bytes of the render targets held.
    std::size_t TargetBytes() const {
        return maskTarget_.GetBytes() + blurTarget_.GetBytes() + inertia_.GetBytes() +
               signal_.GetBytes() + maskStab_.GetBytes() + motion_.GetBytes() + physics_.GetBytes();
    }

    int Height() const { return height_; }
    float TexelX() const { return 1.0f / float(kFieldWidth); }
    float TexelY() const { return height_ > 0 ? 1.0f / float(height_) : 0.0f; }
    GLuint MaskField() const { return maskStab_.Current().GetTextureID(); }
    GLuint MotionField() const { return motion_.Current().GetTextureID(kMotionAttachment); }
    GLuint PhysicsField() const { return physics_.Current().GetTextureID(kPhysicsAttachment); }
    // The spring velocity of the current element (for tests and diagnostics).
    GLuint SpringField() const { return physics_.Current().GetTextureID(kSpringAttachment); }
    GLuint InertiaField() const { return inertia_.GetTextureID(); }
    bool HasInertia() const { return inertia_.Exists(); }

private:
    static constexpr int kSpringAttachment = 0, kPhysicsAttachment = 1;
    // The motion pair's elements also hold the raw mask the mask pass wrote with them.
    static constexpr int kRawMaskAttachment = 0, kMotionAttachment = 1;
    bool hasRawMask() const { return maskTarget_.Exists() || motion_.Exists(); }
    bool createTargets(int height, const Definition& def);
    void releaseTargets();

    // Each pass with its uniforms and texture units.
    struct MaskPass : Pass {
        Sampler inputTexture{*this, "inputTexture", 0};
        Uniform maxUV{*this, "maxUV"}, fieldTexel{*this, "fieldTexel"};
        Uniform maskMode{*this, "maskMode"}, lumaKey{*this, "lumaKey"};
    };
    struct MaskMotionPass : MaskPass {
        Sampler prevTex{*this, "prevTex", 1};
        Uniform sens{*this, "sens"}, decay{*this, "decay"}, warm{*this, "warm"};
    };
    struct BlurPass : Pass {
        Sampler src{*this, "src", 0};
        Uniform dir{*this, "dir"};
    };
    struct FinishPass : Pass {
        Sampler src{*this, "src", 0}, prevTex{*this, "prevTex", 1};
        Uniform dir{*this, "dir"}, amin{*this, "amin"}, warm{*this, "warm"};
    };
    struct PhysicsPass : Pass {
        Sampler fieldTex{*this, "fieldTex", 0}, physTex{*this, "physTex", 1};
        Sampler physVTex{*this, "physVTex", 2}, signalTex{*this, "signalTex", 3};
        Uniform fieldTexel{*this, "fieldTexel"}, dt{*this, "dt"};
        Uniform warm{*this, "warm"}, inertia{*this, "inertia"};
    };
    struct SignalPass : Pass {
        Sampler fieldTex{*this, "fieldTex", 0}, physVTex{*this, "physVTex", 1};
        Uniform fieldTexel{*this, "fieldTexel"};
    };
    struct InertiaPass : Pass {
        Sampler physTex{*this, "physTex", 0};
        Uniform aspYX{*this, "aspYX"};
    };

    MaskPass mask_;
    MaskMotionPass maskMotion_;
    BlurPass blur_;
    FinishPass finish_;
    SignalPass signalPass_;
    PhysicsPass physicsPass_;
    InertiaPass inertiaPass_;
    // maskTarget_: the raw mask, only without the motion pair; blurTarget_: the horizontal blur.
    ffglex::FFGLFBO maskTarget_, blurTarget_, inertia_;
    // The physics pass's tracking signal, differenced once per texel (RGBA32F), with a
    // margin of texels around the field as far as the pass's window reaches.
    static constexpr int kSignalMargin = 3;
    ffglex::FFGLFBO signal_;
    PingPong maskStab_, motion_;
    // The physics state: attachment 0 the spring velocity, attachment 1 the physics field
    // (body velocity and displacement); the physics pass writes both in one draw.
    PingPong physics_;
    WarmUp maskWarm_, motionWarm_, physicsWarm_;
    int height_ = 0;
};

} // namespace fx
