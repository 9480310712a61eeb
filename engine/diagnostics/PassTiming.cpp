// Pass timing state: one set per process, decided when the library is loaded. The query
// objects belong to whichever context first timed a frame and are never deleted.
#include "engine/diagnostics/PassTiming.h"

#include "ffgl/gl/GL.h"

#include <cstdio>
#include <cstdlib>

namespace fx::diagnostics {

namespace {

constexpr int kFramesPerLine = 30;

// Read at library load, so setting the variable later changes nothing.
const bool timingEnabled = std::getenv("FX_PASS_TIMES") != nullptr;

struct PassTimes {
    bool queriesCreated = false;
    GLuint queries[kGroupCount] = {};
    bool measured[kGroupCount] = {};
    double totalMs[kGroupCount] = {};
    double lastMs[kGroupCount] = {};
    int open = -1;
    int frames = 0;
};

PassTimes times;

} // namespace

bool PassTimingEnabled() {
    return timingEnabled;
}

void StartTimingGroup(int group) {
    if (!timingEnabled || group < 0 || group >= kGroupCount) return;
    if (!times.queriesCreated) {
        glGenQueries(kGroupCount, times.queries);
        times.queriesCreated = true;
    }
    if (times.open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        times.open = -1;
    }
    glBeginQuery(GL_TIME_ELAPSED, times.queries[group]);
    times.measured[group] = true;
    times.open = group;
}

void CollectPassTimes() {
    if (!timingEnabled) return;
    if (times.open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        times.open = -1;
    }
    for (int g = 0; g < kGroupCount; ++g) {
        times.lastMs[g] = 0.0;
        if (!times.measured[g]) continue;
        GLuint64 ns = 0;
        glGetQueryObjectui64v(times.queries[g], GL_QUERY_RESULT, &ns); // waits for the GPU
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

double LastPassMs(int group) {
    return group >= 0 && group < kGroupCount ? times.lastMs[group] : 0.0;
}

} // namespace fx::diagnostics
