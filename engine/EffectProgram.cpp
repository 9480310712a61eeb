#include "engine/EffectProgram.h"

namespace fx {

void EffectUniforms::LookUp(ffglex::FFGLShader& p) {
    inputTexture = p.FindUniform("inputTexture");
    maxUV = p.FindUniform("maxUV");
    fieldTexel = p.FindUniform("fieldTexel");
    resolution = p.FindUniform("resolution");
    maskField = p.FindUniform("maskField");
    beatClock = p.FindUniform("beatClock");
    motionField = p.FindUniform("motionField");
    physField = p.FindUniform("physField");
    revealField = p.FindUniform("revealField");
    inertiaField = p.FindUniform("inertiaField");
    fxInertiaPre = p.FindUniform("fxInertiaPre");
    static const char* const kEchoNames[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    for (int i = 0; i < 4; ++i) echoTex[i] = p.FindUniform(kEchoNames[i]);
    echoAge = p.FindUniform("echoAge");
    echoCount = p.FindUniform("echoCount");
    preTex = p.FindUniform("preTex");
    preTexel = p.FindUniform("preTexel");
    stateTex = p.FindUniform("stateTex");
    stateTexel = p.FindUniform("stateTexel");
    stateDt = p.FindUniform("stateDt");
}

} // namespace fx
