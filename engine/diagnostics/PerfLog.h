// The performance log: with FX_PERF set or a "perf_on" file in the user's OrvFX documents
// folder, each instance appends a line with frame rate, GPU and CPU frame times to
// "perf.log" there every 5 seconds. GPU times come from timestamp pairs read up to four
// frames later, so the pipeline never waits on the GPU.
#pragma once

namespace fx::diagnostics {

class PerfLog {
public:
    // Right after the frame's viewport is read, before any pass.
    void FrameStart();
    // After a drawn frame: the viewport size and the internal render scale.
    void FrameEnd(int width, int height, float renderScale);
    // GL clean-up: deletes the timestamp queries.
    void Release();
};

} // namespace fx::diagnostics
