#include "ffgl/ffglqs/Clock.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace ffglqs {

void EffectClock::Step(bool demoClock, double hostTime, int64_t nowNs) {
    ++frame;
    if (demoClock) {
        time = float(std::fmod(hostTime, 4096.0));
        const float d = time - lastTime;
        deltaTime = d > 0.25f ? 0.25f : (d <= 0.0f ? 0.0f : d);
    } else {
        time = float(nowNs - startNs) / 1000000.0f / 1000.0f;
        deltaTime = time - lastTime;
    }
    lastTime = time;
}

int64_t WallClockNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

bool DemoClockEnabled() {
    static const bool enabled = std::getenv("FX_DEMO_CLOCK") != nullptr;
    return enabled;
}

} // namespace ffglqs
