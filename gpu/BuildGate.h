// Builds spread over frames. A live host adds an effect while the show runs: whatever the
// instance builds or draws for the first time happens inside the host's frame. A driver
// finishes a program at its first draw into a target format (a software rasteriser compiles
// it then, on the host's thread, several frames' worth), so each program costs two units of
// work: its build (compile and link) and its first draw into each format it draws into.
//
// A context's instances share one budget of one unit per host frame. A frame runs under a
// FrameGate; each pass asks Pass::Admit before it draws. A pass that is built and warm for
// the format draws; one that needs a unit draws only if the budget still has it this frame,
// else the frame stops there and the pipeline draws what it can (the last whole picture or
// the input untouched). Programs are kept for their context's life with their warm marks
// (ffglex::FFGLShader), so an instance made again in the context, or another one drawing
// first, finds the work done.
//
// Builds are declared rather than made while a DeferBuilds is alive (GL initialisation),
// so instantiation builds nothing. A gate that waits (the offline renderer, FX_WAIT_FOR_BUILDS)
// builds and draws everything in the frame that needs it, so frame 0 has the look.
#pragma once

#include "ffgl/gl/GL.h"

#include <cstdint>
#include <memory>

namespace fx {

// The warm-mark bit of a target's colour format.
uint32_t FormatBit(GLenum internalFormat);

// One context's unit of work per host frame.
struct BuildBudget {
    bool spent = false;
    uint64_t units = 0; // units taken so far
};
// The budget of the recorded context, shared by every instance there (made on first ask).
std::shared_ptr<BuildBudget> ContextBudget(const fxgl::ContextRecord& record);
// Units taken in every context since the process began (for tests and benchmarks).
uint64_t UnitsTaken();

// One instance's frame, current on its thread for the frame's length.
class FrameGate {
public:
    // seen: the instance's own note of the budget's units at its last frame. The budget
    // comes back when the instance that took the last unit starts its next frame, or when
    // another one starts two frames after it was taken: a host frame has passed.
    FrameGate(BuildBudget* budget, uint64_t* seen, bool wait);
    ~FrameGate();
    FrameGate(const FrameGate&) = delete;
    FrameGate& operator=(const FrameGate&) = delete;

    static FrameGate* Current();
    bool Waits() const { return wait_; }
    // A pass could not have what it needed: later passes of the frame draw nothing.
    bool Stopped() const { return stopped_; }
    void Stop() { stopped_ = true; }
    // The frame's unit of work; always granted to a gate that waits.
    bool Take();
    bool CanTake() const { return wait_ || !budget_ || !budget_->spent; }

private:
    BuildBudget* budget_;
    uint64_t* seen_;
    bool wait_;
    bool stopped_ = false;
    FrameGate* outer_;
};

// While alive on a thread, Pass::Build and Pass::Start keep their texts and build nothing.
class DeferBuilds {
public:
    DeferBuilds();
    ~DeferBuilds();
    DeferBuilds(const DeferBuilds&) = delete;
    DeferBuilds& operator=(const DeferBuilds&) = delete;
};
bool BuildsDeferred();

// FX_WAIT_FOR_BUILDS set (and not "0") in the environment, read on each call (instantiation).
bool WaitForBuildsRequested();

} // namespace fx
