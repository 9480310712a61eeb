// The effect clock, stepped once at the start of every frame.
//
// Normally it runs on the wall clock from the instance's construction, unclamped. With
// FX_DEMO_CLOCK in the environment (read once per process) it follows the host time,
// wrapped at 4096 s, with deltaTime kept within [0, 0.25].
#pragma once

#include <cstdint>

namespace ffglqs {

struct EffectClock {
    float time = 0.0f;
    float deltaTime = 0.0f;
    float lastTime = 0.0f;
    int32_t frame = 0;
    int64_t startNs = 0;

    void Step(bool demoClock, double hostTime, int64_t nowNs);
};

// Nanoseconds since the epoch, at the system clock's finest resolution.
int64_t WallClockNs();
// True when FX_DEMO_CLOCK existed the first time this was asked.
bool DemoClockEnabled();

} // namespace ffglqs
