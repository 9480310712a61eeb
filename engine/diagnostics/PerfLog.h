// The performance log: with FX_PERF set or a "perf_on" file in the user's OrvFX documents
// folder, each instance appends a line with frame rate, GPU and CPU frame times to
// "perf.log" there every 5 seconds. GPU times come from timestamp pairs read up to four
// frames later, so the pipeline never waits on the GPU.
//
// The switch is looked at every 3 seconds (once per process for all instances), so the
// marker file and FX_PERF take effect while the host runs. Costs one clock read per frame
// when off.
#pragma once

#include <string>

namespace fx::diagnostics {

class PerfLog {
public:
    PerfLog() = default;
    ~PerfLog();
    PerfLog(const PerfLog&) = delete;
    PerfLog& operator=(const PerfLog&) = delete;

    // The product name each line starts with, from the plugin's registration.
    void SetProductName(std::string name) { productName_ = std::move(name); }
    // Right after the frame's viewport is read, before any pass.
    void FrameStart();
    // After a drawn frame: the viewport size and the internal render scale.
    void FrameEnd(int width, int height, float renderScale);
    // GL clean-up: deletes the timestamp queries.
    void Release();

private:
    static constexpr int kPairs = 4;

    void startWindow(double now);
    void collectGpuTimes();
    void writeLine(double now, int width, int height, float renderScale) const;

    bool active_ = false;
    bool queriesCreated_ = false;
    // Pair i: queries_[2i] stamps the frame's begin, queries_[2i + 1] its end.
    unsigned int queries_[2 * kPairs] = {};
    bool pending_[kPairs] = {};
    int ring_ = 0;

    // Seconds on the monotonic clock.
    double nextCheck_ = 0.0, nextLine_ = 0.0, windowStart_ = 0.0, frameStart_ = 0.0;
    double cpuTotalMs_ = 0.0, cpuMaxMs_ = 0.0, gpuTotalMs_ = 0.0, gpuMaxMs_ = 0.0;
    int frames_ = 0, gpuSamples_ = 0;
    std::string productName_;
    std::string folder_; // UTF-8, ends with the path separator; "" when there is none
};

// For tests: replaces the monotonic clock (seconds); nullptr restores it.
void SetPerfClockForTesting(double (*clock)());
// For tests: the next switch check of any instance scans again.
void RescanPerfSwitchForTesting();

} // namespace fx::diagnostics
