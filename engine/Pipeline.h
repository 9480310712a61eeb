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
#include "engine/diagnostics/PassTiming.h"
#include "engine/diagnostics/PerfLog.h"
#include "engine/fields/FieldSet.h"
#include "engine/fields/InputStabiliser.h"
#include "ffgl/FFGL.h"
#include "ffgl/ffglqs/Plugin.h"
#include "gpu/BuildGate.h"
#include "gpu/TargetPool.h"

#include <cstdint>
#include <memory>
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

    // Before Init. False (a live host): Init declares the programs and builds nothing; frames
    // build them and draw each for the first time at one unit of work per host frame, shared
    // by the context's instances (gpu/BuildGate.h), and draw what they can meanwhile. True
    // (the offline renderer, FX_WAIT_FOR_BUILDS): Init builds, and a frame waits for what it
    // draws, so the first frame has the look.
    void WaitForBuilds(bool wait) { wait_ = wait; }
    FFResult Init();
    FFResult Render(const ProcessOpenGLStruct& frame);
    void Clean();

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
        // The frame stopped before the look was whole (a build or a first draw waits for a
        // later frame): it drew the last whole picture of the frame, else the input untouched.
        bool partial = false;
    };
    const FrameReport& LastFrame() const { return report_; }
    // Tests: false makes every pipeline draw the full effect program even while the studio
    // look and the motion reveal rest.
    static void UseRestProgramForTesting(bool use);
    float BeatClock() const { return barCount_ + lastBarPhase_; }
    const FieldSet& Fields() const { return fields_; }
    // The memories of the size drawn last (empty when it drew without memory).
    const debris::DebrisSystem& Debris() const { return lanes_[current_]->debris; }
    const MemoryPasses& Memory() const { return lanes_[current_]->memory; }
    // How many drawn sizes hold memory now (at most kLanes).
    int SizesHeld() const;
    // The size drawn last had no lane of its own: every lane was drawn at this host time.
    bool DrewWithoutMemory() const { return current_ == kLanes; }
    // The analysis fields stepped on the last frame (false: a second draw at the same host
    // time used them again).
    bool FieldsAdvanced() const { return fieldsAdvanced_; }
    // Bytes of the render targets this instance holds, by group; pooled targets it holds
    // count in full.
    struct TargetMemory {
        std::size_t fields = 0;       // analysis fields (and the empty one), input stabilisers
        std::size_t memoryPasses = 0; // history, pre targets, state pairs
        std::size_t effect = 0;       // the scaled targets
        std::size_t debris = 0;       // debris states, lists and effect targets
    };
    TargetMemory TargetBytes() const;
    // Of those, the bytes held once whatever the sizes drawn: the fields and the empty field.
    std::size_t InstanceBytes() const { return fields_.TargetBytes() + empty_.GetBytes(); }

    // Sizes whose memory is kept. Two outputs and a preview drawn in the same host frame each
    // keep their own. A new size takes over the lane drawn longest ago, never one drawn at
    // the current host time among the last kRecentDraws draws (in the same host frame, as
    // far as the plugin can tell): a size beyond the lanes then draws without memory.
    static constexpr int kLanes = 3;
    static constexpr uint64_t kRecentDraws = 2 * (kLanes + 1);

private:
    // Everything that depends on the drawn size: the stabilised input and reveal, the
    // memory passes, debris and the scaled target, with their own frame step.
    struct Lane {
        explicit Lane(const PipelineSetup& setup)
            : memory(setup.plugin, setup.definition, setup.memory, setup.program) {}
        InputStabiliser stabiliser;
        MemoryPasses memory;
        debris::DebrisSystem debris;
        PooledTarget scaled;
        FrameStep step;
        Size size;             // the viewport it draws at; 0 x 0 before its first frame
        uint64_t lastDraw = 0; // the pipeline's frame count at its last draw
        double lastTime = 0.0; // the host time of its last draw
        bool compiled = false;
        void Release();
    };
    enum class Target { Host, Scaled, Debris };
    // The lane for a drawn size, or the lane without memory (index kLanes) when every lane
    // is in use at this host time; compiles a lane's programs on its first use.
    Lane& laneFor(Size drawn, double hostTime);
    bool compileLane(Lane& lane);
    // debrisRow: the material row debris draws with, -1 for none.
    Target chooseTarget(Lane& lane, Size internal, Size host, float scale, int debrisRow);
    // False: the frame stopped (see FrameGate) before the pass drew.
    bool effectPass(Lane& lane, const EffectInputs& inputs, Target target, bool atRest);
    // The effect pass's own target (none: the host framebuffer) and the size it draws at.
    static const ffglex::FFGLFBO* offscreenTarget(Lane& lane, Target target);
    static Size drawnSize(Lane& lane, Target target);
    void blit(Lane& lane, const GLint viewport[4]);
    // A stopped frame: `picture` (a whole picture of the frame) or else the input (the
    // picture within maxUV), drawn into the host's framebuffer through its viewport.
    void drawWhatItCan(GLuint input, float maxU, float maxV, const ffglex::FFGLFBO* picture,
                       const GLint viewport[4]);
    // The warm-mark bit of the host's framebuffer, asked of GL only for a framebuffer not
    // among the last few drawn into.
    uint32_t hostFormat();

    PipelineSetup fx_;
    FieldSet fields_;
    FrameStep frameStep_; // of the fields
    // kLanes lanes with memory, then one that never holds any: its stabiliser, memory passes
    // and debris are never run.
    std::unique_ptr<Lane> lanes_[kLanes + 1];
    int current_ = 0;
    uint64_t frames_ = 0;
    // The fields step once per host time: a second size drawn at the same time uses them.
    double fieldsTime_ = 0.0;
    int fieldsLane_ = -1;
    int fieldsHeight_ = 0;
    bool fieldsAdvanced_ = false;
    diagnostics::PerfLog perf_;
    diagnostics::PassTimingShare timing_;

    struct BlitPass : Pass {
        Sampler src{*this, "src", 0};
    };
    BlitPass blit_;
    // Built at GL initialisation, outside the frames' budget: a frame that stops before its
    // look shows the input through it.
    struct InputCopyPass : Pass {
        Sampler inputTexture{*this, "inputTexture", 0};
        Uniform maxUV{*this, "maxUV"};
    };
    InputCopyPass inputCopy_;
    ffglex::FFGLFBO empty_; // 1 x 1 transparent: the field an absent one reads as

    bool wait_ = true;
    std::shared_ptr<BuildBudget> budget_; // this context's
    uint64_t seenUnits_ = 0;              // the budget's units at this instance's last frame
    struct HostFormat {
        GLint fbo = -1;
        uint32_t bit = 1;
    };
    HostFormat hostFormats_[4];
    GLuint checkedInputs_[4] = {}; // host texture names last found to be textures, newest first
    float barCount_ = 0.0f, lastBarPhase_ = 0.0f;
    FrameReport report_;
};

} // namespace fx
