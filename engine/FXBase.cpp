#include "engine/FXBase.h"

#include "engine/ShaderAssembly.h"

#include <algorithm>

using ffglqs::ParamOption;
using ffglqs::ParamRange;

FXBase::FXBase() : pipeline_(std::make_unique<fx::Pipeline>(*this)) {
    SetMinInputs(1);
    SetMaxInputs(1);
}

FXBase::~FXBase() = default;

void FXBase::EnableState(float scale, int iterations) {
    definition_.stateEnabled = true;
    memory_.stateScale = scale;
    memory_.stateIterations = std::max(1, iterations);
}

void FXBase::EnablePre(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    definition_.preEnabled = true;
    memory_.preScale = scale;
    memory_.prePixelBudget = pixelBudget;
    memory_.preFixedWidth = fixedWidth;
    memory_.preFixedHeight = fixedHeight;
}

void FXBase::EnableHistory(int depth, float scale, float interval) {
    definition_.historyDepth = std::max(0, depth);
    memory_.historyScale = scale;
    memory_.historyInterval = interval;
}

void FXBase::DefineEffect(const std::string& fragmentBody, int studio3D, int autoMaterial,
                          int scopePreset) {
    definition_.autoMaterialRow = std::clamp(autoMaterial, 0, 9);

    if (GetParam("Motion_Sens")) {
        definition_.engineMotion = false; // the effect handles motion itself
    } else {
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
        definition_.engineMotion = true;
    }

    definition_.genericInertia = fragmentBody.find("bodyVel") == std::string::npos &&
                                 fragmentBody.find("inertia") == std::string::npos;

    definition_.make3D = studio3D != 0;
    if (definition_.make3D) AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));

    const bool person = scopePreset != 2;
    const bool lumaKey = scopePreset == 1;
    AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Material",
                                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water",
                                  "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                                 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, person ? 1 : 0));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (OrvAlpha)", "Luma Key"}, lumaKey ? 1 : 0));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

    for (const auto& p : GetParams()) {
        std::string display = p->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        p->SetDisplayName(display);
    }

    auto ref = [this](const char* name) { return fx::ParamRef(GetParam(name)); };
    engineParams_ = {
        ref("Motion_Mode"), ref("Motion"),      ref("Motion_Sens"),  ref("Motion_Decay"),
        ref("Studio_3D"),   ref("Debris"),      ref("Collide"),      ref("Ground"),
        ref("Material"),    ref("Edge_Smooth"), ref("Inertia"),      ref("Scope"),
        ref("Mask_Source"), ref("Luma_Key"),    ref("Render_Scale"), ref("Delay")};

    fx::AssemblyFeatures features;
    features.genericInertia = definition_.genericInertia;
    features.make3D = definition_.make3D;
    features.motionReveal = definition_.engineMotion;
    features.brand = definition_.brandEnabled;
    SetFragmentShader(fx::AssembleEffectCode(fragmentBody, features));
    if (definition_.preEnabled)
        preText_ = fx::AssembleMemoryPassCode(fragmentBody, fx::MemoryPass::Pre);
    if (definition_.stateEnabled)
        stateText_ = fx::AssembleMemoryPassCode(fragmentBody, fx::MemoryPass::State);
}

FFResult FXBase::Init() {
    return pipeline_->Init();
}

FFResult FXBase::Render(const ProcessOpenGLStruct& frame) {
    return pipeline_->Render(frame);
}

void FXBase::Clean() {
    pipeline_->Clean();
}
