// The optional memory passes an effect can switch on in its constructor: past input
// frames (EnableHistory, read as echoTex0..3, and on request the present at the same size,
// echoNow), a smaller pre-pass drawn by the effect's
// fxPre (EnablePre, read as preTex) and a memory carried from frame to frame drawn by its
// fxState (EnableState, read as stateTex). They run between the field passes and the
// effect pass, in the order history, pre, state.
//
// The pre and state programs are builds of the effect program; the history copy is
// compiled at GL initialisation. Targets are made on the first frame that
// needs them and re-made when their size changes. Time is the sum of the frame steps the
// pipeline hands to BeginFrame, not the host's clock. Every Run restores the framebuffer
// bindings and the viewport it found and leaves no texture bound. Release (GL clean-up)
// gives back everything and makes the next frame start the history with a full fill and
// the state with a reset.
#pragma once

#include "engine/Definition.h"
#include "engine/EffectProgram.h"
#include "engine/FrameMath.h"
#include "ffgl/ffglqs/Plugin.h"
#include "gpu/RenderTargets.h"

#include <string>

namespace fx {

struct MemoryFrame {
    EffectInputs inputs;       // the frame's input and fields, as the effect pass gets them
    Size viewport;             // host viewport
    int hostViewport[4] = {};  // x, y, width, height: restored after each memory pass
    Size internal;             // internal render size
    int internalHeightRaw = 0; // internal height before its minimum of 16
    bool hasSpacing = false;   // the effect's parameter spaces history captures
    float spacing = 0.0f;      // its value, in seconds
};

class MemoryPasses {
public:
    MemoryPasses(const ffglqs::Plugin& owner, const Definition& definition,
                 const MemorySettings& settings, EffectProgram& program)
        : owner_(owner), def_(definition), settings_(settings), program_(program) {}

    // GL initialisation: the history copy.
    bool CompileHistory();

    // Once a frame, before the passes: the frame step, and whether the clock jumped so far
    // that what is remembered belongs to another scene.
    void BeginFrame(const FrameStep& step);

    void RunHistory(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad);
    void RunPre(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad);
    void RunState(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad);

    // Binds the enabled memories to the effect program's build (bound by the caller).
    void BindForEffect(EffectBuild& build, PassTextures& textures);

    void Release();

    // Stored sizes (0 x 0 = none) and timing state, for diagnostics and tests.
    Size HistorySize() const { return historySize_; }
    int HistoryCursor() const { return cursor_; }
    Size PreTargetSize() const { return preSize_; }
    Size StateSize() const { return stateSize_; }
    float StateStep() const { return stateStep_; }
    // Bytes of the render targets held (history, pre target, state pair).
    std::size_t TargetBytes() const;

private:
    void bindCommon(EffectBuild& build, const MemoryFrame& frame, Size resolution,
                    PassTextures& textures);
    // Which memories hold something this frame, and telling a program so (fxMemory).
    bool hasHistory() const;
    bool hasPre() const;
    bool hasState() const;
    void setPresence(EffectBuild& build) const;

    const ffglqs::Plugin& owner_;
    const Definition& def_;
    const MemorySettings& settings_;
    EffectProgram& program_;

    struct HistoryCopyPass : Pass {
        Sampler inputTexture{*this, "inputTexture", 0};
        Uniform maxUV{*this, "maxUV"};
    };
    HistoryCopyPass historyCopy_;

    static constexpr int kMaxHistory = 4;
    ffglex::FFGLFBO history_[kMaxHistory];
    double captureTime_[kMaxHistory] = {}; // on clock_
    // The frame's input at the ring's size (keepCurrent): the slot captured in this frame, or
    // else its own copy (-1).
    ffglex::FFGLFBO current_;
    int currentSlot_ = -1;
    Size historySize_;
    int cursor_ = 0;
    double lastCapture_ = -1.0;

    ffglex::FFGLFBO preTarget_;
    Size preSize_;

    PingPong statePair_;
    Size stateSize_;
    float stateStep_ = 1.0f / 60.0f;

    // Seconds of video these memories have seen: the sum of their frame steps, so a clock
    // that stands or stumbles still moves them on.
    double clock_ = 0.0;
    bool restart_ = false;
};

} // namespace fx
