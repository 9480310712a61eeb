#include "ffgl/ffglqs/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace ffglqs {

void EffectClock::Step(bool demoClock, double hostTime, int64_t nowNs) {
    ++frame;
    if (demoClock) {
        time = float(std::fmod(hostTime, kClockWrapSeconds));
        const float d = time - lastTime;
        deltaTime = d > 0.25f ? 0.25f : (d <= 0.0f ? 0.0f : d);
    } else {
        // Whole nanoseconds until here: the wrap and the step lose nothing however long the
        // instance has run.
        const int64_t since = nowNs > startNs ? nowNs - startNs : 0;
        const int64_t period = int64_t(kClockWrapSeconds) * 1'000'000'000;
        time = float(double(since % period) * 1e-9);
        const int64_t step = frame > 1 ? nowNs - lastNs : since;
        deltaTime = step > 0 ? float(double(step) * 1e-9) : 0.0f;
        lastNs = nowNs;
    }
    lastTime = time;
}

void HostClock::Read(double hostTime) {
    if (!std::isfinite(hostTime)) return;
    if (!started_) {
        started_ = true;
        last_ = hostTime;
        timeline_ = hostTime;
        return;
    }
    const double d = hostTime - last_;
    last_ = hostTime;
    if (d > 0.0) {
        steps_[nextStep_] = d;
        nextStep_ = (nextStep_ + 1) % kSteps;
        stepCount_ = std::min(stepCount_ + 1, kSteps);
        double sorted[kSteps];
        std::copy(steps_, steps_ + stepCount_, sorted);
        // The lower median: of two steps the shorter, so one cut of a seconds clock at its
        // start is taken back by its next step.
        const int mid = (stepCount_ - 1) / 2;
        std::nth_element(sorted, sorted + mid, sorted + stepCount_);
        milliseconds_ = sorted[mid] > kMillisecondStep;
    }
    timeline_ += milliseconds_ ? d * 0.001 : d;
}

int64_t MonotonicNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

bool DemoClockEnabled() {
    static const bool enabled = std::getenv("FX_DEMO_CLOCK") != nullptr;
    return enabled;
}

} // namespace ffglqs
