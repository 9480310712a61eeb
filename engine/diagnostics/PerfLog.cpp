#include "engine/diagnostics/PerfLog.h"

namespace fx::diagnostics {

void PerfLog::FrameStart() {}
void PerfLog::FrameEnd(int, int, float) {}
void PerfLog::Release() {}

} // namespace fx::diagnostics
