// The effect clock, stepped once at the start of every frame.
//
// Normally it runs on the monotonic clock from the instance's construction, kept in whole
// nanoseconds, so a change of the system time neither stops nor throws it. With
// FX_DEMO_CLOCK in the environment (read once per process) it follows the host time, with
// deltaTime kept within [0, 0.25].
//
// Shaders get `time` as a float, whose steps grow with its size: both clocks wrap it at
// 4096 s, where a float still resolves half a millisecond. Once every 68 min 16 s the
// time-driven animation (the front's drift, the numbers' flicker) jumps back to where it
// started; `deltaTime` is taken before the wrap and never jumps.
#pragma once

#include <cstdint>

namespace ffglqs {

struct EffectClock {
    float time = 0.0f;
    float deltaTime = 0.0f;
    float lastTime = 0.0f;
    int32_t frame = 0;
    int64_t startNs = 0;
    int64_t lastNs = 0; // the previous step, monotonic clock

    void Step(bool demoClock, double hostTime, int64_t nowNs);
};

// The period of the shader's `time`, in seconds.
constexpr double kClockWrapSeconds = 4096.0;

// Nanoseconds of the monotonic clock (steady: never set back, never stepped by the system).
int64_t MonotonicNs();
// True when FX_DEMO_CLOCK existed the first time this was asked.
bool DemoClockEnabled();

} // namespace ffglqs
