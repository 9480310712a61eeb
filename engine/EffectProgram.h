// The effect program: what an effect's GLSL body becomes, from text to the draw.
//
// Compose (at definition) makes the fragment text of every build the effect needs: the
// SDK's headers, the build's feature switches, the engine's inputs (effect_inputs.glsl), one
// float uniform per parameter, the guarded maths, then the common library, the converted
// body and the build's main wrapper, redirected to the guarded maths. StartAll and
// FinishRequired (at GL initialisation) build them through the program cache. Per frame, Upload
// sets the SDK's frame values and parameters on the build that draws and BindInputs binds the
// engine's inputs at their units; the memory passes bind theirs the same way.
//
// Builds:
//   Full  - the effect as defined;
//   Rest  - without the studio look, the motion reveal and what the body puts under
//           #if FX_REST, drawn while all of them rest (a software rasteriser pays for the
//           reads of a branch no pixel takes); optional;
//   Pre   - the body's fxPre, for effects that enable the pre pass;
//   State - the body's fxState, for effects that carry state.
#pragma once

#include "ffgl/ffglqs/Plugin.h"
#include "gpu/Pass.h"

#include <string>

namespace fx {

// One build's uniforms, each named once; the texture units are the engine's contract
// with every effect program.
struct EffectBuild : Pass {
    Sampler inputTexture{*this, "inputTexture", 0};
    Sampler maskField{*this, "maskField", 1};
    Sampler motionField{*this, "motionField", 3};
    Sampler preTex{*this, "preTex", 4};
    Sampler physField{*this, "physField", 5};
    Sampler revealField{*this, "revealField", 6};
    Sampler stateTex{*this, "stateTex", 8};
    Sampler echoTex[4] = {{*this, "echoTex0", 9},
                          {*this, "echoTex1", 10},
                          {*this, "echoTex2", 11},
                          {*this, "echoTex3", 12}};
    Sampler echoNow{*this, "echoNow", 13};
    Sampler inertiaField{*this, "inertiaField", 15};
    Uniform maxUV{*this, "maxUV"}, fieldTexel{*this, "fieldTexel"};
    Uniform beatClock{*this, "beatClock"};
    Uniform fxInertiaPre{*this, "fxInertiaPre"};
    Uniform echoAge{*this, "echoAge"}, echoCount{*this, "echoCount"};
    Uniform preTexel{*this, "preTexel"};
    Uniform stateTexel{*this, "stateTexel"}, stateDt{*this, "stateDt"};
    Uniform stateIter{*this, "stateIter"};
    Uniform fxMemory{*this, "fxMemory"};
    // The SDK's frame values and the parameters, by the owner's table; looked up once the
    // build is ready for this instance (a program the cache hands over finished is ready at
    // once).
    ffglqs::Plugin::FrameUniforms frame;
    bool frameLookedUp = false;
};

// Which extras the full build compiles in.
struct EffectFeatures {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
};

// The engine's inputs to the effect pass this frame; 0 leaves a sampler unbound.
struct EffectInputs {
    GLuint input = 0;
    float maxU = 1.0f, maxV = 1.0f;
    GLuint maskField = 0, motionField = 0, physField = 0, revealField = 0, inertiaField = 0;
    float fieldTexelX = 0.0f, fieldTexelY = 0.0f;
    float beatClock = 0.0f;
    bool genericInertia = false; // sets fxInertiaPre (1 with an inertia field)
    // Bound in place of an absent field, so that every sampler reads a texture of its own
    // (0: left unbound).
    GLuint empty = 0;
};

class EffectProgram {
public:
    enum Build { kFull, kRest, kPre, kState, kBuildCount };

    // The fragment text of one build of `body` (no build of a kind the body lacks is asked
    // for); `parameters` declares the parameter uniforms.
    static std::string FragmentText(Build build, const std::string& body,
                                    const EffectFeatures& features, const std::string& parameters);
    // The vertex text every build shares (the SDK's effect vertex program).
    static const char* VertexText();

    // At definition: the texts of the full build, of the rest build when the full one has an
    // extra to rest, and of pre and state when asked for.
    void Compose(const std::string& body, const EffectFeatures& features, bool pre, bool state,
                 const std::string& parameters);
    bool Has(Build build) const { return !text_[build].empty(); }
    const std::string& Text(Build build) const { return text_[build]; }

    // GL initialisation in two steps, so a driver that builds on its own threads builds them
    // side by side: StartAll asks for every composed build; FinishRequired waits for the
    // builds the effect cannot draw without and is false when one of them failed: pre and
    // state, the rest build if there is one, else the full one. A rest build that fails only
    // means the full one always draws (it is then waited for too). The full build of an
    // effect with a rest build may still be building after that: frames draw the rest build
    // until Poll finds it ready, and if it fails, its log line is all that is left of the
    // studio look and the motion reveal.
    bool StartAll();
    bool FinishRequired(const ffglqs::Plugin& owner);
    // True once `build` is ready, looking its frame uniforms up then; never waits where the
    // driver can say it is still building.
    bool Poll(Build build, const ffglqs::Plugin& owner);
    // Pass::Admit for `build`, looking its frame uniforms up once it may draw.
    bool Admit(Build build, const ffglqs::Plugin& owner, uint32_t format);
    void Release();
    bool IsReady(Build build) const { return builds_[build].IsReady(); }
    EffectBuild& Get(Build build) { return builds_[build]; }
    const EffectBuild& Get(Build build) const { return builds_[build]; }

    // Sets the frame's values and parameters on `build` (bound), with `width` x `height` the
    // size it draws at.
    void Upload(const ffglqs::Plugin& owner, EffectBuild& build, float width, float height) const;
    // Binds the engine's inputs to `build` (bound).
    static void BindInputs(EffectBuild& build, const EffectInputs& in, PassTextures& textures);

private:
    std::string text_[kBuildCount];
    EffectBuild builds_[kBuildCount];
};

} // namespace fx
