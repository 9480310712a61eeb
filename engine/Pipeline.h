// The frame pipeline of FXBase: the engine's programs, its render targets and the order
// of its passes each frame, with the internal render scale and its blit and the bindings
// of every engine-made input to the effect pass.
#pragma once

#include "debris/Debris.h"
#include "engine/Definition.h"
#include "engine/EffectProgram.h"
#include "engine/EngineParams.h"
#include "engine/FrameMath.h"
#include "engine/MemoryPasses.h"
#include "engine/diagnostics/PerfLog.h"
#include "engine/fields/FieldSet.h"
#include "engine/fields/InputStabiliser.h"
#include "ffgl/FFGL.h"
#include "ffgl/ffglqs/Plugin.h"
#include "gpu/TargetPool.h"

#include <string>

namespace fx {

// What the pipeline runs for. Every reference outlives the pipeline; the definition,
// settings, parameters and the effect program's texts are complete before the first Init.
struct PipelineSetup {
    ffglqs::Plugin& plugin; // clock, host state, parameters and the quad
    const Definition& definition;
    const MemorySettings& memory;
    const EngineParamSet& params;
    EffectProgram& program;
};

class Pipeline {
public:
    explicit Pipeline(const PipelineSetup& setup);
    ~Pipeline();

    FFResult Init();
    FFResult Render(const ProcessOpenGLStruct& frame);
    void Clean();
    // The next frame first draws every look once off screen (see warmUp). For the instance
    // that built this context's programs: a software driver finishes a program only when it
    // first draws with the frame's textures and target, which would stall the switch.
    void WarmUpNextFrame() { warmUpPending_ = true; }
    // Tests: false leaves looks cold (each first draw of a look then finishes its program).
    static void WarmUpLooksForTesting(bool warm);

    // What the last drawn frame did, for tests and diagnostics.
    struct FrameReport {
        Size internal;
        float scale = 1.0f;
        bool scaled = false; // drew through the scaled target and blit
        bool debris = false; // drew through the effect target and debris
        bool bigOutput = false;
        bool stabiliser = false;
        bool revealActive = false;
        float frameStep = 1.0f / 60.0f;
    };
    const FrameReport& LastFrame() const { return report_; }
    // Tests: false makes every pipeline draw the full effect program even while the studio
    // look and the motion reveal rest.
    static void UseRestProgramForTesting(bool use);
    float BeatClock() const { return barCount_ + lastBarPhase_; }
    const FieldSet& Fields() const { return fields_; }
    const debris::DebrisSystem& Debris() const { return debris_; }
    const MemoryPasses& Memory() const { return memory_; }
    // Bytes of the render targets this instance holds, by group; pooled targets it holds
    // count in full.
    struct TargetMemory {
        std::size_t fields = 0;       // analysis fields and the input stabiliser
        std::size_t memoryPasses = 0; // history, pre target, state pair
        std::size_t effect = 0;       // the scaled target
        std::size_t debris = 0;       // debris state, lists and its effect target
    };
    TargetMemory TargetBytes() const;

private:
    enum class Target { Host, Scaled, Debris };
    // debrisRow: the material row debris draws with, -1 for none.
    Target chooseTarget(Size internal, Size host, float scale, int debrisRow);
    void effectPass(const EffectInputs& inputs, Target target, bool atRest);
    void warmUp(const ProcessOpenGLStruct& frame, const EngineFrameParams& params,
                const GLint viewport[4]);
    void blit(const GLint viewport[4]);

    PipelineSetup fx_;
    FieldSet fields_;
    InputStabiliser stabiliser_;
    MemoryPasses memory_;
    debris::DebrisSystem debris_;
    diagnostics::PerfLog perf_;
    FrameStep frameStep_;

    struct BlitPass : Pass {
        Sampler src{*this, "src", 0};
    };
    BlitPass blit_;
    PooledTarget scaled_;
    Size scaledSize_;

    bool warmUpPending_ = false;
    const EngineFrameParams* forced_ = nullptr; // a warm-up frame's parameters
    GLuint checkedInputs_[4] = {}; // host texture names last found to be textures, newest first
    float barCount_ = 0.0f, lastBarPhase_ = 0.0f;
    FrameReport report_;
};

} // namespace fx
