#include "engine/diagnostics/PassTiming.h"

#include <cstdlib>

namespace fx::diagnostics {

bool PassTimingEnabled() {
    static const bool enabled = std::getenv("FX_PASS_TIMES") != nullptr;
    return enabled;
}

void StartTimingGroup(int) {}
void CollectPassTimes() {}

} // namespace fx::diagnostics
