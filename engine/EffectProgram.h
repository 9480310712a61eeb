// The effect program's engine inputs: the texture unit of every sampler the engine binds,
// declared once for the effect program and the pre and state programs completed like it,
// and the uniform locations the pipeline sets, looked up once after linking.
#pragma once

#include "ffgl/ffglex/FFGLShader.h"

namespace fx {

enum EffectUnit : GLuint {
    kInputUnit = 0,
    kMaskUnit = 1,
    kMotionUnit = 3,
    kPreUnit = 4,
    kPhysUnit = 5,
    kRevealUnit = 6,
    kStateUnit = 8,
    kFirstEchoUnit = 9, // echoTex0..3 on 9..12
    kInertiaUnit = 15,
};

struct EffectUniforms {
    GLint inputTexture = -1, maxUV = -1, fieldTexel = -1, resolution = -1, maskField = -1,
          beatClock = -1, motionField = -1, physField = -1, revealField = -1, inertiaField = -1,
          fxInertiaPre = -1;
    GLint echoTex[4] = {-1, -1, -1, -1};
    GLint echoAge = -1, echoCount = -1;
    GLint preTex = -1, preTexel = -1, stateTex = -1, stateTexel = -1, stateDt = -1;

    void LookUp(ffglex::FFGLShader& program);
};

} // namespace fx
