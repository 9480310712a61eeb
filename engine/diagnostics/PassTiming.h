// Per-pass GPU timing, switched on by FX_PASS_TIMES in the environment at load time.
// Eight groups of passes are timed each frame with time-elapsed queries; every 30 frames
// one "passes ms:" line with the averages goes to standard error. Costs one flag test
// per call when off. Process-wide: with several instances the groups add up. Queries are
// made per GL context and skipped for a frame in which the host has a time-elapsed query of
// its own open. A frame is timed on the thread that draws it; contexts may draw on threads
// of their own.
#pragma once

namespace fx::diagnostics {

enum TimingGroup { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris, kGroupCount };

bool PassTimingEnabled();
// Ends the open group's query and starts this group's.
void StartTimingGroup(int group);
// At the end of a drawn frame: reads this frame's results (waiting for the GPU).
void CollectPassTimes();
// The GPU milliseconds of one group in the last frame this thread collected (0 when timing
// is off).
double LastPassMs(int group);

// An instance's share of the queries of its context: taken at GL initialisation with the
// context current (the first share there makes them), given back at GL clean-up. The last
// share deletes them if their context is current, else only their record goes (the names
// are left to that context). Frames are timed only in a context with a share. Does nothing
// while timing is off.
class PassTimingShare {
public:
    PassTimingShare() = default;
    ~PassTimingShare();
    PassTimingShare(const PassTimingShare&) = delete;
    PassTimingShare& operator=(const PassTimingShare&) = delete;

    void Take();
    void Give();

private:
    void* context_ = nullptr;
    unsigned long serial_ = 0;
    bool held_ = false;
};

// Drops the query set of a context that is gone, deleting nothing.
void ForgetTimingContext(void* context);

// Contexts with queries on record (for tests).
int PassTimingContextsForTesting();

} // namespace fx::diagnostics
