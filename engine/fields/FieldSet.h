// The analysis fields at field resolution (480 texels wide): the mask field with its soft
// and wide blurs and luma, the motion field, and the physics field (body velocity and a
// spring-damped displacement) with its inertia low-pass. One allocation step makes all of
// them; each frame the mask, motion and physics passes bring them up to date.
#pragma once

#include "engine/FrameMath.h"
#include "gpu/RenderTargets.h"
#include "ffgl/ffglex/FFGLShader.h"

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
    bool CompileMask();
    bool CompileBlur();
    bool CompileMotion();
    bool CompilePhysics();
    bool CompileMaskStabiliser();
    bool CompileInertia();

    // Makes every field target for this height (width 480) when the size changed or the
    // mask targets are missing. False when any target cannot be made.
    bool Allocate(int height, const Definition& def, FrameStep& frameStep);

    void RunMask(GLuint input, float maxU, float maxV, const MaskSettings& settings,
                 const ffglex::FFGLScreenQuad& quad);
    void RunMotion(GLuint input, float maxU, float maxV, float sens, float decay,
                   const ffglex::FFGLScreenQuad& quad);
    void RunPhysics(float dt, float inertia, const ffglex::FFGLScreenQuad& quad);
    // Low-passed displacement for big outputs; aspYX = viewport height / width.
    void RunInertia(float aspYX, const ffglex::FFGLScreenQuad& quad);

    void Release();

    int Height() const { return height_; }
    float TexelX() const { return 1.0f / float(kFieldWidth); }
    float TexelY() const { return height_ > 0 ? 1.0f / float(height_) : 0.0f; }
    GLuint MaskField() const { return maskStab_.Current().GetTextureID(); }
    GLuint MotionField() const { return motion_.Current().GetTextureID(); }
    GLuint PhysicsField() const { return physics_.Current().GetTextureID(); }
    GLuint InertiaField() const { return inertia_.GetTextureID(); }
    bool HasMotion() const { return motion_.Exists(); }
    bool HasInertia() const { return inertia_.Exists(); }

private:
    // Each pass's program with its uniform locations, looked up once after linking.
    struct MaskPass {
        enum Unit : GLuint { kInput };
        ffglex::FFGLShader program;
        GLint inputTexture, maxUV, fieldTexel, maskMode, lumaKey;
    };
    struct BlurPass {
        enum Unit : GLuint { kSrc };
        ffglex::FFGLShader program;
        GLint src, dir, passIndex;
    };
    struct StabiliserPass {
        enum Unit : GLuint { kCur, kPrev };
        ffglex::FFGLShader program;
        GLint curTex, prevTex, amin, warm;
    };
    struct MotionPass {
        enum Unit : GLuint { kInput, kPrev };
        ffglex::FFGLShader program;
        GLint inputTexture, prevTex, maxUV, fieldTexel, sens, decay, warm;
    };
    struct PhysicsPass {
        enum Unit : GLuint { kField, kPhys, kSpring, kSignal };
        ffglex::FFGLShader program;
        GLint fieldTex, physTex, physVTex, signalTex, fieldTexel, dt, warm, inertia;
    };
    struct SignalPass {
        enum Unit : GLuint { kField, kSpring };
        ffglex::FFGLShader program;
        GLint fieldTex, physVTex, fieldTexel;
    };
    struct InertiaPass {
        enum Unit : GLuint { kPhys };
        ffglex::FFGLShader program;
        GLint physTex, aspYX;
    };

    MaskPass mask_{};
    BlurPass blur_{};
    StabiliserPass maskStabPass_{};
    MotionPass motionPass_{};
    SignalPass signalPass_{};
    PhysicsPass physicsPass_{};
    InertiaPass inertiaPass_{};
    ffglex::FFGLFBO maskTarget_, blurTarget_, inertia_;
    // The physics pass's tracking signal, differenced once per texel (RGBA32F), with a
    // margin of texels around the field as far as the pass's window reaches.
    static constexpr int kSignalMargin = 3;
    ffglex::FFGLFBO signal_;
    PingPong maskStab_, motion_, physics_, spring_;
    // Framebuffer i draws into spring element i (attachment 0) and physics element i
    // (attachment 1): the physics pass writes both in one draw.
    GLuint physicsFbo_[2] = {};
    bool makePhysicsFramebuffers();
    void releasePhysicsFramebuffers();
    WarmUp maskWarm_, motionWarm_, physicsWarm_;
    int height_ = 0;
};

} // namespace fx
