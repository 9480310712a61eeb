#include "engine/FXBase.h"

#include "engine/ShaderAssembly.h"

#include <algorithm>

using ffglqs::ParamOption;
using ffglqs::ParamRange;

FXBase::FXBase()
    : pipeline_(std::make_unique<fx::Pipeline>(fx::PipelineSetup{
          *this, definition_, memory_, engineParams_, preText_, stateText_, restText_, *this})) {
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

void FXBase::DefineEffect(const std::string& fragmentBody, const fx::EffectOptions& options) {
    definition_.autoMaterialRow =
        std::clamp(int(options.autoMaterial), 0, fx::debris::kMaterialRowCount - 1);
    // An effect with its own "Motion_Sens" handles motion itself.
    definition_.engineMotion = !GetParam("Motion_Sens");
    definition_.genericInertia = fragmentBody.find("bodyVel") == std::string::npos &&
                                 fragmentBody.find("inertia") == std::string::npos;
    definition_.make3D = options.studio3D;

    // The effect's own parameters make up the look, unless it put them elsewhere.
    for (const auto& p : GetParams())
        if (p->GetGroup().empty()) p->SetGroup(fx::kLookSection);
    const std::vector<fx::EngineParamRow> table = fx::EngineParamTable(options);
    for (const fx::EngineParamRow& row : table) {
        if (row.group == fx::EngineParamGroup::Motion && !definition_.engineMotion) continue;
        if (row.group == fx::EngineParamGroup::Studio && !definition_.make3D) continue;
        std::shared_ptr<ffglqs::Param> p;
        if (row.labels.empty())
            p = ParamRange::Create(row.name, row.defaultValue, row.range);
        else
            p = ParamOption::Create(row.name, row.labels, size_t(row.defaultValue));
        p->SetGroup(row.section);
        AddParam(p);
    }

    for (const auto& p : GetParams()) {
        std::string display = p->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        p->SetDisplayName(display);
    }
    engineParams_ = fx::EngineParamSet(table, [this](const char* name) { return GetParam(name); });

    fx::AssemblyFeatures features;
    features.genericInertia = definition_.genericInertia;
    features.make3D = definition_.make3D;
    features.motionReveal = definition_.engineMotion;
    SetFragmentShader(fx::AssembleEffectCode(fragmentBody, features));
    if (features.make3D || features.motionReveal) {
        fx::AssemblyFeatures rest = features;
        rest.make3D = rest.motionReveal = false;
        restText_ = fx::AssembleEffectCode(fragmentBody, rest);
    }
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
