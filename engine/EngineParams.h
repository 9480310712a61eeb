// The engine's view of the parameters it reads every frame, found once by name after the
// effect is defined (the list never changes afterwards). A missing parameter reads as its
// fallback; a present one as its value clamped to the declared range, so a host sending
// values outside it changes nothing the maths did not allow for.
#pragma once

#include "ffgl/ffglqs/Param.h"

#include <cmath>
#include <memory>

namespace fx {

class ParamRef {
public:
    ParamRef() = default;
    explicit ParamRef(std::shared_ptr<ffglqs::Param> p) : param_(std::move(p)) {}
    bool Exists() const { return param_ != nullptr; }
    float Get(float fallback) const { return param_ ? param_->GetValueInRange() : fallback; }
    // Option index: rounded to the nearest integer, halves away from zero.
    int Index(int fallback) const {
        return param_ ? int(std::lround(param_->GetValueInRange())) : fallback;
    }

private:
    std::shared_ptr<ffglqs::Param> param_;
};

struct EngineParams {
    ParamRef motionMode, motion, motionSens, motionDecay;
    ParamRef studio3D;
    ParamRef debris, collide, ground, material;
    ParamRef edgeSmooth, inertia, scope, maskSource, lumaKey, renderScale;
    ParamRef delay;
};

} // namespace fx
