// The engine's common parameters: one table row per parameter (name, default, range or
// option labels) makes the host parameter in DefineEffect, and the same row's default is what
// a frame reads when an effect lacks the parameter. Each frame the pipeline reads them all
// once into EngineFrameParams, each clamped to its declared range (options to their index
// range): a host sending values outside it changes nothing the maths did not allow for,
// and reads back what it sent.
#pragma once

#include "engine/Definition.h"
#include "ffgl/ffglqs/Param.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace fx {

enum class EngineParam {
    MotionMode,
    Motion,
    MotionSens,
    MotionDecay,
    Studio3D,
    Debris,
    Collide,
    Ground,
    Material,
    EdgeSmooth,
    Inertia,
    Scope,
    MaskSource,
    LumaKey,
    RenderScale,
    Count
};

// Which rows an effect gets: the motion block unless it handles motion itself, the studio
// row only when asked for, the rest always.
enum class EngineParamGroup { Motion, Studio, Always };

// The sections a host that reads parameter groups folds the panel into. A host draws one
// region per run of consecutive parameters of one section, so each section is one run in
// host order: the effect's own (the look), then Motion, Studio, Debris, Body (the keyed
// outline's smoothing and the ride on the body), Subject and Output.
constexpr const char* kLookSection = "Look";

struct EngineParamRow {
    EngineParam id;
    EngineParamGroup group;
    const char* section; // the host's parameter group
    const char* name;
    float defaultValue;              // option: the index of the default label
    ffglqs::ParamRangeLimits range;  // sliders
    std::vector<std::string> labels; // options; empty for sliders
};

// The rows in host order, with the defaults these options choose.
std::vector<EngineParamRow> EngineParamTable(const EffectOptions& options);

// One frame's values (option values are indices, as the host sends them).
struct EngineFrameParams {
    float motionMode, motion, motionSens, motionDecay;
    float studio3D;
    float debris, collide, ground, material;
    float edgeSmooth, inertia, scope, maskSource, lumaKey, renderScale;
    bool hasHistorySpacing;
    float historySpacing; // the effect's parameter that spaces history captures, when it names one
    bool effectRests;     // the effect's own rest parameter, if it names one, is at most 0.001
};

// The parameters the engine reads, found by name once after the effect is defined.
class EngineParamSet {
public:
    EngineParamSet() = default;
    // `find` looks a parameter up by name (null when absent); `historySpacing` names the
    // effect's parameter that spaces history captures, or is empty.
    template <typename Find>
    EngineParamSet(const std::vector<EngineParamRow>& table, const std::string& historySpacing,
                   Find find, const std::string& restsAtZero = {}) {
        for (const EngineParamRow& row : table) {
            const size_t i = size_t(row.id);
            params_[i] = find(row.name);
            defaults_[i] = row.defaultValue;
        }
        if (!historySpacing.empty()) historySpacing_ = find(historySpacing.c_str());
        if (!restsAtZero.empty()) rests_ = find(restsAtZero.c_str());
    }
    // Allocates nothing and looks nothing up.
    EngineFrameParams Read() const;
    bool Has(EngineParam p) const { return params_[size_t(p)] != nullptr; }

private:
    float value(EngineParam p) const {
        const size_t i = size_t(p);
        return params_[i] ? params_[i]->GetValueInRange() : defaults_[i];
    }
    std::array<std::shared_ptr<ffglqs::Param>, size_t(EngineParam::Count)> params_{};
    std::array<float, size_t(EngineParam::Count)> defaults_{};
    std::shared_ptr<ffglqs::Param> historySpacing_;
    std::shared_ptr<ffglqs::Param> rests_;
};

} // namespace fx
