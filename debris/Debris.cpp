#include "debris/Debris.h"

#include "engine/TargetPool.h"

namespace fx::debris {

struct DebrisSystem::Impl {
    PooledTarget effectTarget;
};

DebrisSystem::DebrisSystem() : impl_(new Impl) {}
DebrisSystem::~DebrisSystem() { delete impl_; }

bool DebrisSystem::SetUp(int, int) { return false; }
const ffglex::FFGLFBO* DebrisSystem::EffectTarget() const { return impl_->effectTarget.Get(); }
void DebrisSystem::Run(const DebrisFrame&, const ffglex::FFGLScreenQuad&) {}
void DebrisSystem::Release() { impl_->effectTarget.Release(); }

} // namespace fx::debris
