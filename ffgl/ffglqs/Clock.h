// The effect clock, stepped once at the start of every frame.
//
// Normally it runs on the monotonic clock from the instance's construction, kept in whole
// nanoseconds, so a change of the system time neither stops nor throws it. With
// FX_DEMO_CLOCK in the environment (read once per process) it follows the host time in
// seconds (HostClock), with deltaTime kept within [0, 0.25].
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

// Host time in seconds, whatever unit the host sends. Hosts send seconds or milliseconds and
// say nothing of which, so the unit is read from the clock's own steps: a seconds clock
// stepping more than kMillisecondStep a frame would cut to a new scene every frame (below
// 0.67 frames a second), a millisecond clock stepping less would run past 667 frames a
// second. The median of the last forward steps decides, so standing frames, stumbles, a
// cut or a few odd steps do not; until a clock has stepped it counts as seconds.
//
// Two readings: Seconds() is the host's time in the unit decided now, for showing time (the
// demo clock); Timeline() is built from the steps, each in the unit decided with it, for
// measuring steps: it never jumps when the unit is first known (a millisecond clock's first
// step of 16.7 is 16.7 ms, not a cut), and starts wherever the host's time starts.
class HostClock {
public:
    static constexpr double kMillisecondStep = 1.5;

    // This frame's host time (a repeat of the last one is a standing clock).
    void Read(double hostTime);
    double Seconds() const { return milliseconds_ ? last_ * 0.001 : last_; }
    double Timeline() const { return timeline_; }
    bool Milliseconds() const { return milliseconds_; }

private:
    static constexpr int kSteps = 9;
    double steps_[kSteps] = {};
    int stepCount_ = 0, nextStep_ = 0;
    double last_ = 0.0;
    double timeline_ = 0.0;
    bool started_ = false;
    bool milliseconds_ = false;
};

// The period of the shader's `time`, in seconds.
constexpr double kClockWrapSeconds = 4096.0;

// Nanoseconds of the monotonic clock (steady: never set back, never stepped by the system).
int64_t MonotonicNs();
// True when FX_DEMO_CLOCK existed the first time this was asked.
bool DemoClockEnabled();

} // namespace ffglqs
