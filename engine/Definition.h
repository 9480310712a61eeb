// What an effect fixes at construction: the options it hands to DefineEffect, the definition
// flags the engine derives from them, and the settings of the optional memory passes.
#pragma once

#include "debris/Materials.h"
#include "engine/FrameMath.h"

#include <string>

namespace fx {

// Defaults of "Scope" and "Mask_Source".
enum class ScopePreset {
    PersonAlpha,   // Person, keyed by alpha
    PersonLuma,    // Person, keyed by luma
    FullFrameAlpha // Full Frame (mask source alpha)
};

// How DefineEffect completes an effect.
struct EffectOptions {
    bool studio3D = false;                     // adds "Studio_3D" and the studio look
    Material autoMaterial = Material::Digital; // the debris row "Auto" picks
    ScopePreset scope = ScopePreset::PersonAlpha;
    // The effect handles motion itself: no engine motion block, field or reveal.
    bool ownMotion = false;
    // The body rides the body velocity itself (bodyVel, inertiaP): no generic inertia ride.
    bool ownInertia = false;
    // The body samples the motion field (motionAt): "Motion_Sens" and "Motion_Decay" act
    // without the reveal and debris, so they stay on the panel.
    bool readsMotionField = false;
    // The effect's own parameter whose work its body leaves out of the rest build (under
    // #if FX_REST): that build then draws only while this one too is at most 0.001.
    std::string restsAtZero;
};

// Fixed after construction. `refused` holds why the effect cannot run (empty when it can).
struct Definition {
    int autoMaterialRow = 0;
    bool engineMotion = false;
    bool genericInertia = false;
    bool stateEnabled = false;
    bool preEnabled = false;
    int historyDepth = 0;
    bool make3D = false;
    std::string refused;
};

// Settings of the optional memory passes, with their values after construction.
struct MemorySettings {
    float historyScale = 0.5f;
    float historyInterval = 0.1f;
    std::string historySpacing; // the effect's parameter (seconds) that spaces captures, if any
    bool historyKeepsCurrent = false; // the frame's input at the ring's size too (echoNow)
    float preScale = 0.5f;
    double prePixelBudget = 1036800.0;
    int preFixedWidth = 0, preFixedHeight = 0;
    // When set, the pre target's size for the size the effect pass draws at, in full floats:
    // per-cell data, one texel per cell of the effect's own grids.
    Size (*preSizeFor)(Size drawn) = nullptr;
    float stateScale = 1.0f;
    int stateIterations = 1;
};

} // namespace fx
