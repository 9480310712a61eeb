// Per-pass GPU timing, switched on by FX_PASS_TIMES in the environment at load time.
// Eight groups of passes are timed each frame with time-elapsed queries; every 30 frames
// one "passes ms:" line with the averages goes to standard error. Costs one flag test
// per call when off. Process-wide: with several instances the groups add up.
#pragma once

namespace fx::diagnostics {

enum TimingGroup { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris, kGroupCount };

bool PassTimingEnabled();
// Ends the open group's query and starts this group's.
void StartTimingGroup(int group);
// At the end of a drawn frame: reads this frame's results (waiting for the GPU).
void CollectPassTimes();
// The GPU milliseconds of one group in the last collected frame (0 when timing is off).
double LastPassMs(int group);

} // namespace fx::diagnostics
