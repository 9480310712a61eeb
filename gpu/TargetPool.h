// The shared target pool: process-wide, reference-counted RGBA8 targets keyed by GL
// context and size. Two instances in one context with the same size share one target;
// that is sound because each fills and consumes it within one render call. Unlocked: all
// instances are driven from the host's GL thread.
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"

namespace fx {

struct PoolEntry;

class PooledTarget {
public:
    PooledTarget() = default;
    ~PooledTarget();
    PooledTarget(const PooledTarget&) = delete;
    PooledTarget& operator=(const PooledTarget&) = delete;

    // Holds a target of this size in the current context; false (holding nothing) when
    // one cannot be made.
    bool Acquire(int width, int height);
    void Release();
    const ffglex::FFGLFBO* Get() const;

private:
    PoolEntry* entry_ = nullptr;
};

// Entries alive in the pool (for tests).
int TargetPoolSize();

} // namespace fx
