// Performance log: the switch scan shared by all instances, and per instance the 5-second
// statistics window with its ring of GPU timestamp pairs.
#include "engine/diagnostics/PerfLog.h"

#include "engine/diagnostics/DocumentsFolder.h"
#include "ffgl/gl/GL.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>

namespace fx::diagnostics {

namespace {

constexpr double kCheckSeconds = 3.0;
constexpr double kLineSeconds = 5.0;
// A shared scan time further ahead than this means the clock went back.
constexpr double kClockBackSeconds = 10.0;

double (*testClock)() = nullptr;

double monotonicSeconds() {
    if (testClock) return testClock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct SwitchScan {
    bool on = false;
    std::string folder;
    double nextScan = 0.0;
    std::string marker; // reused, so a scan allocates nothing once it has run
};

SwitchScan& sharedScan() {
    static SwitchScan scan;
    return scan;
}

// At most every 3 s for the whole process: an environment read and a status call per
// candidate. A "perf_on" file decides the folder; FX_PERF alone logs to the first candidate.
// Whether logging is on; *folder gets the folder. Locked: instances may draw on several
// threads.
bool scanSwitch(double now, std::string* folder) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    SwitchScan& scan = sharedScan();
    if (now >= scan.nextScan || scan.nextScan - now > kClockBackSeconds) {
        scan.nextScan = now + kCheckSeconds;
        const bool byEnvironment = EnvironmentHas("FX_PERF");
        const std::vector<std::string>& candidates = CandidateFolders();
        scan.on = byEnvironment;
        scan.folder = byEnvironment && !candidates.empty() ? candidates.front() : std::string();
        for (const std::string& candidate : candidates) {
            scan.marker.assign(candidate).append("perf_on");
            if (PathExists(scan.marker)) {
                scan.on = true;
                scan.folder = candidate;
                break;
            }
        }
    }
    *folder = scan.folder;
    return scan.on;
}

std::string localTimeText() {
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    const bool ok = localtime_s(&local, &wall) == 0;
#else
    const bool ok = localtime_r(&wall, &local) != nullptr;
#endif
    char text[32] = {};
    if (!ok || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) text[0] = '\0';
    return text;
}

} // namespace

PerfLog::~PerfLog() {
    assert(!queriesCreated_ && "PerfLog destroyed before GL clean-up");
}

void PerfLog::FrameStart() {
    const double now = monotonicSeconds();
    if (now >= nextCheck_) {
        nextCheck_ = now + kCheckSeconds;
        if (!scanSwitch(now, &folder_)) {
            active_ = false;
            return;
        }
        if (!active_) {
            startWindow(now);
            active_ = true;
        }
    }
    if (!active_) return;
    frameStart_ = now;
    // Queries made in another context are not names here: start again with new ones (the
    // old ones went with that context).
    if (queriesCreated_ && queryContext_ != fxgl::CurrentContext()) queriesCreated_ = false;
    if (!queriesCreated_) {
        glGenQueries(2 * kPairs, queries_);
        queryContext_ = fxgl::CurrentContext();
        queriesCreated_ = true;
        std::fill(std::begin(pending_), std::end(pending_), false);
        ring_ = 0;
    }
    collectGpuTimes();
    if (!pending_[ring_]) glQueryCounter(queries_[2 * ring_], GL_TIMESTAMP);
}

void PerfLog::FrameEnd(int width, int height, float renderScale) {
    if (!active_) return;
    const double now = monotonicSeconds();
    // A pair still in flight since four frames ago: this frame goes unstamped rather than
    // waiting for the GPU.
    if (queriesCreated_ && !pending_[ring_]) {
        glQueryCounter(queries_[2 * ring_ + 1], GL_TIMESTAMP);
        pending_[ring_] = true;
        ring_ = (ring_ + 1) % kPairs;
    }
    const double cpuMs = (now - frameStart_) * 1000.0;
    ++frames_;
    cpuTotalMs_ += cpuMs;
    cpuMaxMs_ = std::max(cpuMaxMs_, cpuMs);
    if (now < nextLine_) return;
    writeLine(now, width, height, renderScale);
    // Also when the file could not be opened: the window restarts as if it had been written.
    startWindow(now);
}

void PerfLog::Release() {
    if (queriesCreated_ && !fxgl::ContextGone() && queryContext_ == fxgl::CurrentContext())
        glDeleteQueries(2 * kPairs, queries_);
    queriesCreated_ = false;
    std::fill(std::begin(queries_), std::end(queries_), 0u);
    std::fill(std::begin(pending_), std::end(pending_), false);
    ring_ = 0;
}

void PerfLog::startWindow(double now) {
    nextLine_ = now + kLineSeconds;
    windowStart_ = now;
    cpuTotalMs_ = cpuMaxMs_ = gpuTotalMs_ = gpuMaxMs_ = 0.0;
    frames_ = gpuSamples_ = 0;
}

void PerfLog::collectGpuTimes() {
    for (int i = 0; i < kPairs; ++i) {
        if (!pending_[i]) continue;
        GLint available = 0;
        glGetQueryObjectiv(queries_[2 * i + 1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue; // read on a later frame
        GLuint64 begin = 0, end = 0;
        glGetQueryObjectui64v(queries_[2 * i], GL_QUERY_RESULT, &begin);
        glGetQueryObjectui64v(queries_[2 * i + 1], GL_QUERY_RESULT, &end);
        pending_[i] = false;
        if (begin >= end) continue;
        const double ms = double(end - begin) / 1000000.0;
        gpuTotalMs_ += ms;
        gpuMaxMs_ = std::max(gpuMaxMs_, ms);
        ++gpuSamples_;
    }
}

void PerfLog::writeLine(double now, int width, int height, float renderScale) const {
    const double elapsed = std::max(now - windowStart_, 0.001);
    const double gpuAverage = gpuSamples_ > 0 ? gpuTotalMs_ / gpuSamples_ : -1.0;
    char line[512];
    const int n = std::snprintf(
        line, sizeof line,
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms "
        "(max %5.2f)\n",
        localTimeText().c_str(), productName_.c_str(), width, height, double(renderScale) * 100.0,
        frames_ / elapsed, gpuAverage, gpuMaxMs_, cpuTotalMs_ / std::max(frames_, 1), cpuMaxMs_);
    if (n <= 0 || n >= int(sizeof line)) return;
    AppendToFile(folder_ + "perf.log", line, size_t(n)); // a lost line is not an error
}

void SetPerfClockForTesting(double (*clock)()) {
    testClock = clock;
}

void RescanPerfSwitchForTesting() {
    sharedScan().nextScan = -std::numeric_limits<double>::infinity();
}

} // namespace fx::diagnostics
