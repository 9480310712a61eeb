// The shared target pool: process-wide, reference-counted RGBA8 targets keyed by GL
// context and size. Two instances in one context with the same size share one target;
// that is sound because each fills and consumes it within one render call. The pool is
// locked (contexts may draw on threads of their own); a holder that keeps its size skips
// the lock. An entry is the pool's own record of a target it made in a context: it goes
// with its last holder, the target deleted only with its context current (elsewhere its
// names are left to their context: they cannot be reached, and the same names here may be
// the host's). So a later context given a reused handle finds nothing to adopt.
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

// Drops the pool's record of every target made in a context that is gone, deleting nothing;
// their holders still let go of them, and a new context handed the same key makes its own.
void ForgetContextTargets(void* context);

// Entries alive in the pool (for tests).
int TargetPoolSize();

} // namespace fx
