#include "engine/FXBase.h"

#include "ffgl/Log.h"
#include "ffgl/ffglex/FFGLShader.h"

#include <algorithm>
#include <optional>

using ffglqs::ParamOption;
using ffglqs::ParamRange;

FXBase::FXBase()
    : pipeline_(std::make_unique<fx::Pipeline>(
          fx::PipelineSetup{*this, definition_, memory_, engineParams_, program_})) {}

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

void FXBase::EnablePre(fx::Size (*sizeFor)(fx::Size drawn)) {
    definition_.preEnabled = true;
    memory_.preSizeFor = sizeFor;
}

void FXBase::EnableHistory(int depth, float scale, float interval, const char* spacing,
                           bool keepCurrent) {
    definition_.historyDepth = std::max(0, depth);
    memory_.historyScale = scale;
    memory_.historyInterval = interval;
    memory_.historySpacing = spacing ? spacing : "";
    memory_.historyKeepsCurrent = keepCurrent;
}

void FXBase::HideWhen(std::vector<std::string> controls, std::vector<fx::Condition> when,
                      std::string reason) {
    effectRules_.push_back({std::move(controls), std::move(when), std::move(reason)});
}

namespace {

// A host folds each run of consecutive parameters of one group into a region: a group that
// comes back after another would show as two. Empty when every group is one run.
std::string splitGroup(const std::vector<std::shared_ptr<ffglqs::Param>>& params) {
    for (size_t i = 1; i < params.size(); ++i) {
        const std::string& group = params[i]->GetGroup();
        if (group == params[i - 1]->GetGroup()) continue;
        for (size_t j = 0; j + 1 < i; ++j)
            if (params[j]->GetGroup() == group)
                return "the parameter group \"" + group + "\" would split into two regions: \"" +
                       params[i]->GetName() + "\" comes after \"" + params[i - 1]->GetName() +
                       "\" (\"" + params[i - 1]->GetGroup() + "\"), apart from \"" +
                       params[j]->GetName() + "\"";
    }
    return {};
}

} // namespace

bool FXBase::DefineEffect(const std::string& fragmentBody, const fx::EffectOptions& options) {
    definition_.autoMaterialRow =
        std::clamp(int(options.autoMaterial), 0, fx::debris::kMaterialRowCount - 1);
    definition_.engineMotion = !options.ownMotion;
    definition_.genericInertia = !options.ownInertia;
    definition_.make3D = options.studio3D;

    // The effect's own parameters make up the look, unless it put them elsewhere.
    for (const auto& p : GetParams())
        if (p->GetGroup().empty()) p->SetGroup(fx::kLookSection);
    const std::vector<fx::EngineParamRow> table = fx::EngineParamTable(options);
    for (const fx::EngineParamRow& row : table) {
        if (row.group == fx::EngineParamGroup::Motion && !definition_.engineMotion) continue;
        if (row.group == fx::EngineParamGroup::Studio && !definition_.make3D) continue;
        // One name is one uniform and one host parameter: a second one cannot be told apart.
        if (const auto mine = GetParam(row.name)) {
            definition_.refused = "the effect's parameter \"" + mine->GetName() +
                                  "\" has the name of the engine's parameter \"" + row.name +
                                  "\" (" + row.section + ")";
            ffgl::Log("effect refused: " + definition_.refused);
            return false;
        }
        std::shared_ptr<ffglqs::Param> p;
        if (row.labels.empty())
            p = ParamRange::Create(row.name, row.defaultValue, row.range);
        else
            p = ParamOption::Create(row.name, row.labels, size_t(row.defaultValue));
        p->SetGroup(row.section);
        AddParam(p);
    }

    definition_.refused = splitGroup(GetParams());
    if (definition_.refused.empty()) {
        rules_ = fx::EngineVisibilityRules(definition_, options.readsMotionField);
        rules_.insert(rules_.end(), effectRules_.begin(), effectRules_.end());
        definition_.refused = visibility_.Resolve(rules_, [this](const std::string& name) {
            const auto& params = GetParams();
            for (size_t i = 0; i < params.size(); ++i)
                if (params[i]->GetName() == name) return int(i);
            return -1;
        });
    }
    if (!definition_.refused.empty()) {
        ffgl::Log("effect refused: " + definition_.refused);
        return false;
    }
    // The panel at the defaults, told to no one: the host reads it after instantiating.
    UpdateVisibility();
    ClearParamEvents();

    for (const auto& p : GetParams()) {
        std::string display = p->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        p->SetDisplayName(display);
    }
    engineParams_ = fx::EngineParamSet(
        table, memory_.historySpacing, [this](const char* name) { return GetParam(name); },
        options.restsAtZero);

    fx::EffectFeatures features;
    features.genericInertia = definition_.genericInertia;
    features.make3D = definition_.make3D;
    features.motionReveal = definition_.engineMotion;
    program_.Compose(fragmentBody, features, definition_.preEnabled, definition_.stateEnabled,
                     ParamUniformDeclarations());
    return true;
}

void FXBase::UpdateVisibility() {
    const auto& params = GetParams();
    visibility_.Hidden(
        params.size(), [&params](uint32_t i) { return params[i]->GetValueInRange(); }, hidden_);
    for (size_t i = 0; i < params.size(); ++i) SetParamVisible(uint32_t(i), !hidden_[i]);
}

bool FXBase::BuildPrograms() {
    // Read once per instantiation, as the renderer or a test host sets it.
    waitForBuilds_ = fx::WaitForBuildsRequested();
    std::optional<fx::DeferBuilds> defer;
    if (!waitForBuilds_) defer.emplace();
    return definition_.refused.empty() && program_.StartAll();
}

bool FXBase::ProgramsReady() const {
    // A live instance draws what it can until its builds are made; one whose builds failed
    // draws its input untouched.
    return !waitForBuilds_ || program_.IsReady(fx::EffectProgram::kFull) ||
           program_.IsReady(fx::EffectProgram::kRest);
}

FFResult FXBase::Init() {
    // The pipeline starts the builds of every look and builds its own passes while the
    // driver works on the effect's builds; then, when the first frame must have the look,
    // the ones every frame needs are waited for. A live instance builds nothing here.
    pipeline_->WaitForBuilds(waitForBuilds_);
    if (pipeline_->Init() != FF_SUCCESS) return FF_FAIL;
    if (waitForBuilds_ && !program_.FinishRequired(*this)) return FF_FAIL;
    return FF_SUCCESS;
}

FFResult FXBase::Render(const ProcessOpenGLStruct& frame) {
    return pipeline_->Render(frame);
}

void FXBase::Clean() {
    pipeline_->Clean();
    program_.Release();
}
