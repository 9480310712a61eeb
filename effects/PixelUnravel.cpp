#include "effects/PixelUnravel.h"

#include "PixelUnravelGLSL.h"

using ffglqs::ParamRange;

VELA_PixelUnravel::VELA_PixelUnravel() {
    AddParam(ParamRange::Create("Dissolve", 0.74f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Speed", 0.3f, {0.0f, 2.0f}));
    AddParam(ParamRange::Create("Dots", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Numbers", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Lines", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Tint", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    DefineEffect(glsl::PixelUnravel, Options());
}

fx::EffectOptions VELA_PixelUnravel::Options() {
    fx::EffectOptions options;
    options.studio3D = true;
    options.autoMaterial = fx::Material::Digital;
    options.scope = fx::ScopePreset::FullFrameAlpha;
    return options;
}

VELA_PixelUnravel::~VELA_PixelUnravel() = default;
