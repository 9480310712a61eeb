#include "effects/EchoTrail.h"

#include "EchoTrailGLSL.h"

using ffglqs::ParamRange;

EchoTrail::EchoTrail() : EchoTrail(glsl::EchoTrail) {}

EchoTrail::EchoTrail(const std::string& body) {
    AddParam(ParamRange::Create("Echoes", 4.0f, {1.0f, 4.0f}));
    AddParam(ParamRange::Create("Delay", 0.1f, {0.02f, 0.5f}));
    AddParam(ParamRange::Create("Fade", 0.25f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Drift", 0.3f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Tint", 0.7f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Haze", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Glow", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));

    // Four past frames at half the output size, captured "Delay" seconds apart, and the
    // present at that size too, to tell an echo from the picture it still is.
    EnableHistory(4, 0.5f, 0.1f, "Delay", true);
    // The glow is soft: at most 640 x 360 whatever the output.
    EnablePre(0.5f, 640.0 * 360.0);
    // The haze is soft too: half the output size, one pass per frame.
    EnableState(0.5f, 1);
    using T = fx::Condition::Test;
    HideWhen({"Echoes", "Delay", "Fade", "Drift", "Tint", "Haze", "Glow"},
             {{"Mix", T::AtMost, 0.0f}}, "Mix at 0: the untouched input");
    // The glow only colours the haze.
    HideWhen({"Glow"}, {{"Haze", T::AtMost, 0.0f}}, "Haze at 0: no haze to colour");
    // The body reads the body velocity, never the spring displacement "Inertia" scales: it
    // reaches the picture through debris alone.
    HideWhen({"Inertia"}, {{"Material", T::RoundsTo, 0.0f}},
             "Material None: no debris rides the body");
    HideWhen({"Inertia"}, {{"Debris", T::AtMost, 0.001f}}, "Debris at 0: no debris rides the body");
    HideWhen({"Inertia"}, {{"Scope", T::Below, 0.5f}}, "Full Frame: no debris rides the body");
    DefineEffect(body, Options());
}

fx::EffectOptions EchoTrail::Options() {
    fx::EffectOptions options;
    options.studio3D = false;
    options.autoMaterial = fx::Material::Sparks;
    options.scope = fx::ScopePreset::PersonAlpha;
    options.ownInertia = true; // the echoes and haze ride the body velocity themselves
    return options;
}

EchoTrail::~EchoTrail() = default;
