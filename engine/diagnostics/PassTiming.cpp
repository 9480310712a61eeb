// Pass timing state, decided when the library is loaded. Query objects belong to a GL
// context: the contexts' query sets are one locked, process-wide record, counted by the
// instances' shares; a frame's own state (which queries, which group is open) belongs to
// the thread drawing it, and the sums behind the "passes ms:" line are shared under the
// lock. A frame that finds a time-elapsed query of the host's own open is not timed: GL
// allows one per target.
#include "engine/diagnostics/PassTiming.h"

#include "ffgl/gl/GL.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace fx::diagnostics {

namespace {

constexpr int kFramesPerLine = 30;

// Read at library load, so setting the variable later changes nothing.
const bool timingEnabled = std::getenv("FX_PASS_TIMES") != nullptr;

struct QuerySet {
    void* context = nullptr;
    unsigned long serial = 0; // which set a share holds, whatever key its context has now
    int shares = 0;
    GLuint names[kGroupCount] = {};
};

struct Shared {
    std::mutex mutex;
    std::vector<QuerySet> sets; // one per context with a share
    unsigned long nextSerial = 1;
    double totalMs[kGroupCount] = {};
    int frames = 0;
};

Shared& shared() {
    static Shared s;
    return s;
}

// The frame this thread is drawing.
struct FrameTimes {
    void* context = nullptr; // of the queries below
    GLuint names[kGroupCount] = {};
    bool inFrame = false, skipFrame = false;
    int lastGroup = -1;
    bool measured[kGroupCount] = {};
    double lastMs[kGroupCount] = {};
    int open = -1;
};

thread_local FrameTimes frameTimes;

// First group of a frame: the queries of the current context, unless the host has a
// time-elapsed query of its own open or no instance there holds a share.
void beginFrame() {
    FrameTimes& t = frameTimes;
    void* context = fxgl::CurrentContext();
    // A frame that ended without collecting (none does today) leaves its query open.
    if (t.open >= 0 && t.context == context) glEndQuery(GL_TIME_ELAPSED);
    t.open = -1;
    std::fill(std::begin(t.measured), std::end(t.measured), false);
    t.inFrame = true;
    GLint hostQuery = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &hostQuery);
    t.skipFrame = true;
    if (hostQuery != 0) return;
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const QuerySet& set : s.sets) {
        if (set.context != context) continue;
        t.context = context;
        std::copy(std::begin(set.names), std::end(set.names), t.names);
        t.skipFrame = false;
        return;
    }
}

} // namespace

bool PassTimingEnabled() {
    return timingEnabled;
}

void StartTimingGroup(int group) {
    if (!timingEnabled || group < 0 || group >= kGroupCount) return;
    FrameTimes& t = frameTimes;
    if (!t.inFrame || group <= t.lastGroup) beginFrame();
    t.lastGroup = group;
    if (t.skipFrame) return;
    if (t.open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        t.open = -1;
    }
    glBeginQuery(GL_TIME_ELAPSED, t.names[group]);
    t.measured[group] = true;
    t.open = group;
}

void CollectPassTimes() {
    FrameTimes& t = frameTimes;
    if (!timingEnabled || !t.inFrame) return;
    t.inFrame = false;
    t.lastGroup = -1;
    if (t.skipFrame) {
        t.skipFrame = false;
        return;
    }
    if (t.open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        t.open = -1;
    }
    for (int g = 0; g < kGroupCount; ++g) {
        t.lastMs[g] = 0.0;
        if (!t.measured[g]) continue;
        GLuint64 ns = 0;
        glGetQueryObjectui64v(t.names[g], GL_QUERY_RESULT, &ns); // waits for the GPU
        t.lastMs[g] = double(ns) / 1000000.0;
        t.measured[g] = false;
    }
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int g = 0; g < kGroupCount; ++g) s.totalMs[g] += t.lastMs[g];
    // Counted modulo the line period: the same lines as a free-running counter, no overflow.
    if (++s.frames < kFramesPerLine) return;
    s.frames = 0;
    const double* m = s.totalMs;
    const double n = kFramesPerLine;
    std::fprintf(stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f "
                 "blit %.3f debris %.3f\n",
                 m[kStab] / n, m[kFields] / n, m[kHist] / n, m[kPre] / n, m[kState] / n,
                 m[kMain] / n, m[kBlit] / n, m[kDebris] / n);
    for (double& total : s.totalMs) total = 0.0;
}

double LastPassMs(int group) {
    return group >= 0 && group < kGroupCount ? frameTimes.lastMs[group] : 0.0;
}

PassTimingShare::~PassTimingShare() {
    assert(!held_ && "PassTimingShare destroyed while held");
}

void PassTimingShare::Take() {
    if (!timingEnabled || held_) return;
    void* context = fxgl::CurrentContext();
    if (!context) return;
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = std::find_if(s.sets.begin(), s.sets.end(),
                           [&](const QuerySet& set) { return set.context == context; });
    if (it == s.sets.end()) {
        QuerySet set;
        set.context = context;
        set.serial = s.nextSerial++;
        glGenQueries(kGroupCount, set.names);
        it = s.sets.insert(s.sets.end(), set);
    }
    ++it->shares;
    context_ = context;
    serial_ = it->serial;
    held_ = true;
}

void PassTimingShare::Give() {
    if (!held_) return;
    held_ = false;
    const bool reachable = !fxgl::ContextGone() && fxgl::CurrentContext() == context_;
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = std::find_if(s.sets.begin(), s.sets.end(),
                           [&](const QuerySet& set) { return set.serial == serial_; });
    context_ = nullptr;
    if (it == s.sets.end() || --it->shares > 0) return;
    if (reachable) glDeleteQueries(kGroupCount, it->names);
    s.sets.erase(it);
}

void ForgetTimingContext(void* context) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sets.erase(std::remove_if(s.sets.begin(), s.sets.end(),
                                [&](const QuerySet& set) { return set.context == context; }),
                 s.sets.end());
}

int PassTimingContextsForTesting() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return int(s.sets.size());
}

} // namespace fx::diagnostics
