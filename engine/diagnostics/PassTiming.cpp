// Pass timing state: one set per process, decided when the library is loaded. Query
// objects belong to a GL context: each context that times a frame gets its own eight, made
// on its first timed frame and deleted by the GL clean-up of an instance in that context
// (another instance there makes them again on its next frame). A frame that finds a
// time-elapsed query of the host's own open is not timed: GL allows one per target.
#include "engine/diagnostics/PassTiming.h"

#include "ffgl/gl/GL.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fx::diagnostics {

namespace {

constexpr int kFramesPerLine = 30;

// Read at library load, so setting the variable later changes nothing.
const bool timingEnabled = std::getenv("FX_PASS_TIMES") != nullptr;

struct QuerySet {
    void* context = nullptr;
    GLuint names[kGroupCount] = {};
};

struct PassTimes {
    std::vector<QuerySet> sets; // one per context with live queries
    int active = -1;            // the set of the frame being timed
    bool inFrame = false, skipFrame = false;
    int lastGroup = -1;
    bool measured[kGroupCount] = {};
    double totalMs[kGroupCount] = {};
    double lastMs[kGroupCount] = {};
    int open = -1;
    int frames = 0;
};

PassTimes times;

int setFor(void* context, bool create) {
    for (size_t i = 0; i < times.sets.size(); ++i)
        if (times.sets[i].context == context) return int(i);
    if (!create) return -1;
    QuerySet set;
    set.context = context;
    glGenQueries(kGroupCount, set.names);
    times.sets.push_back(set);
    return int(times.sets.size()) - 1;
}

// First group of a frame: the queries of the current context, unless the host has a
// time-elapsed query of its own open.
void beginFrame() {
    void* context = fxgl::CurrentContext();
    // A frame that ended without collecting (none does today) leaves its query open.
    if (times.open >= 0 && times.active >= 0 && times.sets[size_t(times.active)].context == context)
        glEndQuery(GL_TIME_ELAPSED);
    times.open = -1;
    std::fill(std::begin(times.measured), std::end(times.measured), false);
    times.inFrame = true;
    GLint hostQuery = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &hostQuery);
    times.skipFrame = hostQuery != 0;
    times.active = times.skipFrame ? -1 : setFor(context, true);
}

} // namespace

bool PassTimingEnabled() {
    return timingEnabled;
}

void StartTimingGroup(int group) {
    if (!timingEnabled || group < 0 || group >= kGroupCount) return;
    if (!times.inFrame || group <= times.lastGroup) beginFrame();
    times.lastGroup = group;
    if (times.skipFrame) return;
    if (times.open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        times.open = -1;
    }
    glBeginQuery(GL_TIME_ELAPSED, times.sets[size_t(times.active)].names[group]);
    times.measured[group] = true;
    times.open = group;
}

void CollectPassTimes() {
    if (!timingEnabled || !times.inFrame) return;
    times.inFrame = false;
    times.lastGroup = -1;
    if (times.skipFrame) {
        times.skipFrame = false;
        return;
    }
    if (times.open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        times.open = -1;
    }
    const QuerySet& set = times.sets[size_t(times.active)];
    for (int g = 0; g < kGroupCount; ++g) {
        times.lastMs[g] = 0.0;
        if (!times.measured[g]) continue;
        GLuint64 ns = 0;
        glGetQueryObjectui64v(set.names[g], GL_QUERY_RESULT, &ns); // waits for the GPU
        times.lastMs[g] = double(ns) / 1000000.0;
        times.totalMs[g] += times.lastMs[g];
        times.measured[g] = false;
    }
    // Counted modulo the line period: the same lines as a free-running counter, no overflow.
    if (++times.frames < kFramesPerLine) return;
    times.frames = 0;
    const double* t = times.totalMs;
    const double n = kFramesPerLine;
    std::fprintf(stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f "
                 "blit %.3f debris %.3f\n",
                 t[kStab] / n, t[kFields] / n, t[kHist] / n, t[kPre] / n, t[kState] / n,
                 t[kMain] / n, t[kBlit] / n, t[kDebris] / n);
    for (double& total : times.totalMs) total = 0.0;
}

void ReleasePassTimingQueries() {
    if (!timingEnabled) return;
    const int i = setFor(fxgl::CurrentContext(), false);
    if (i < 0) return;
    glDeleteQueries(kGroupCount, times.sets[size_t(i)].names);
    times.sets.erase(times.sets.begin() + i);
    times.active = -1;
}

double LastPassMs(int group) {
    return group >= 0 && group < kGroupCount ? times.lastMs[group] : 0.0;
}

} // namespace fx::diagnostics
