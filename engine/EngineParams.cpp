/*
 * Builds the engine's parameter rows for an effect's options and reads one frame's values from the
 * parameters found by name. The Scope and Mask_Source defaults follow the scope preset:
 * PersonAlpha gives 1 and 0, PersonLuma gives 1 and 1, and FullFrameAlpha gives 0 and 0. Read
 * takes every value through value(), which falls back to the row's default when the effect lacks
 * that parameter.
 */
#include "engine/EngineParams.h"

namespace fx {

std::vector<EngineParamRow> EngineParamTable(const EffectOptions& options) {
    using G = EngineParamGroup;
    using P = EngineParam;
    const bool person = options.scope != ScopePreset::FullFrameAlpha;
    const bool lumaKey = options.scope == ScopePreset::PersonLuma;
    // "None", "Auto", then the material table's rows by their own names.
    std::vector<std::string> materials = {"None", "Auto"};
    // The label indices are None 0, Auto 1, then material row r at index r + 2.
    for (int row = 0; row < debris::kMaterialRowCount; ++row)
        materials.push_back(debris::MaterialRowName(row));
    return {
        {P::MotionMode, G::Motion, "Motion", "Motion_Mode", 0.0f, {0, 1}, {"No Motion", "Motion"}},
        {P::Motion, G::Motion, "Motion", "Motion", 1.0f, {0.0f, 1.0f}, {}},
        {P::MotionSens, G::Motion, "Motion", "Motion_Sens", 0.6f, {0.0f, 1.0f}, {}},
        {P::MotionDecay, G::Motion, "Motion", "Motion_Decay", 0.92f, {0.0f, 0.99f}, {}},
        {P::Studio3D, G::Studio, "Studio", "Studio_3D", 0.0f, {0.0f, 1.0f}, {}},
        {P::Debris, G::Always, "Debris", "Debris", 0.35f, {0.0f, 1.0f}, {}},
        {P::Collide, G::Always, "Debris", "Collide", 1.0f, {0.0f, 1.0f}, {}},
        {P::Ground, G::Always, "Debris", "Ground", 1.0f, {0.0f, 1.0f}, {}},
        {P::Material, G::Always, "Debris", "Material", 0.0f, {0, 1}, materials},
        {P::EdgeSmooth, G::Always, "Body", "Edge_Smooth", 0.8f, {0.0f, 1.0f}, {}},
        {P::Inertia, G::Always, "Body", "Inertia", 1.0f, {0.0f, 2.0f}, {}},
        {P::Scope,
         G::Always,
         "Subject",
         "Scope",
         person ? 1.0f : 0.0f,
         {0, 1},
         {"Full Frame", "Person"}},
        {P::MaskSource,
         G::Always,
         "Subject",
         "Mask_Source",
         lumaKey ? 1.0f : 0.0f,
         {0, 1},
         {"Alpha (OrvAlpha)", "Luma Key"}},
        {P::LumaKey, G::Always, "Subject", "Luma_Key", 0.12f, {0.0f, 1.0f}, {}},
        {P::RenderScale,
         G::Always,
         "Output",
         "Render_Scale",
         0.0f,
         {0, 1},
         {"Auto", "Full", "75%", "50%"}},
    };
}

EngineFrameParams EngineParamSet::Read() const {
    using P = EngineParam;
    EngineFrameParams f;
    // For example, with ownMotion the motion rows are never added, so this reads 0 and motionSens
    // reads 0.6.
    f.motionMode = value(P::MotionMode);
    f.motion = value(P::Motion);
    f.motionSens = value(P::MotionSens);
    f.motionDecay = value(P::MotionDecay);
    f.studio3D = value(P::Studio3D);
    f.debris = value(P::Debris);
    f.collide = value(P::Collide);
    f.ground = value(P::Ground);
    f.material = value(P::Material);
    f.edgeSmooth = value(P::EdgeSmooth);
    f.inertia = value(P::Inertia);
    f.scope = value(P::Scope);
    f.maskSource = value(P::MaskSource);
    f.lumaKey = value(P::LumaKey);
    f.renderScale = value(P::RenderScale);
    f.hasHistorySpacing = historySpacing_ != nullptr;
    // Reads 0 when no spacing parameter was named; hasHistorySpacing tells that case apart from a
    // real 0.
    f.historySpacing = historySpacing_ ? historySpacing_->GetValueInRange() : 0.0f;
    // True when the effect names no rest parameter, or when its value is at most 0.001: Volume_3D
    // at 0.0005 rests, at 0.002 it does not. The negated > also counts a NaN value as resting.
    f.effectRests = !rests_ || !(rests_->GetValueInRange() > 0.001f);
    return f;
}

} // namespace fx
