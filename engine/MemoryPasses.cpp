/*
 * Runs the optional memory passes of an effect and binds what they hold for the effect pass.
 * BeginFrame adds each frame step to a private clock, which spaces the history captures and ages
 * the echoes. The history keeps a ring of input copies. The pre pass draws the effect's pre build
 * into a single target. The state pass ping-pongs two half-float targets. Each memory is reported
 * present only while its target exists with a non-zero stored size, so a failed allocation reads
 * as an absent memory. Release empties everything and zeroes the clock, so the next frame fills
 * the history afresh and clears the state.
 */
#include "engine/MemoryPasses.h"

#include "EngineGLSL.h"
#include "ffgl/ffglex/Scoped.h"

#include <algorithm>

namespace fx {
namespace {

// Puts the host viewport, which the pipeline read at the start of the frame, back when a
// memory pass ends.
class RestoreHostViewport {
public:
    // Only the pointer is kept: the array, a MemoryFrame's hostViewport, must outlive the guard.
    explicit RestoreHostViewport(const int* viewport) : v_(viewport) {}
    ~RestoreHostViewport() { glViewport(v_[0], v_[1], v_[2], v_[3]); }
    RestoreHostViewport(const RestoreHostViewport&) = delete;
    RestoreHostViewport& operator=(const RestoreHostViewport&) = delete;

private:
    const int* v_;
};

} // namespace

bool MemoryPasses::CompileHistory() {
    return historyCopy_.Build(glsl::history_copy_fs);
}

void MemoryPasses::BeginFrame(const FrameStep& step) {
    // The unrounded seconds are summed so a long run of steps does not drift; restart_ holds for
    // every pass of this frame.
    clock_ += step.seconds;
    restart_ = step.restarted;
    stateStep_ = step.step;
}

void MemoryPasses::RunHistory(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    const int depth = std::min(def_.historyDepth, kMaxHistory);
    if (depth <= 0 || !historyCopy_.IsReady()) return;
    const MemorySettings& settings = settings_;

    const Size size =
        ViewportScaledSize(frame.viewport.width, frame.viewport.height, settings.historyScale);
    bool fresh = false;
    // A new size or a lost slot 0 re-makes the whole ring, current_ included, since every slot
    // must share one size.
    if (size != historySize_ || !history_[0].Exists()) {
        for (auto& slot : history_) slot.Release();
        current_.Release();
        historySize_ = size;
        // The extra iteration at i == depth makes current_, and only when the present is kept.
        for (int i = 0; i <= depth; ++i) {
            ffglex::FFGLFBO& target = i < depth ? history_[i] : current_;
            if (i == depth && !settings.historyKeepsCurrent) break;
            if (!target.Initialise(size.width, size.height, GL_RGBA8)) {
                // All slots or none; the next frame tries again.
                for (auto& slot : history_) slot.Release();
                current_.Release();
                historySize_ = {};
                break;
            }
        }
        // Set even when allocation failed; historySize_ is then 0 and the check below returns
        // before drawing.
        fresh = true;
    }

    const double now = clock_;
    // A first fill follows new targets, a scene jump, or a Release (lastCapture_ back at -1), so
    // no echo shows an older scene.
    const bool fillAll = fresh || restart_ || lastCapture_ < 0.0;
    const double elapsed = now - lastCapture_;
    const double interval = frame.hasSpacing ? double(std::max(0.02f, frame.spacing))
                                             : double(settings.historyInterval);
    if (historySize_.width <= 0) return;
    // With an interval of 0.1 s and steps of 1/60, elapsed reaches the interval about every sixth
    // frame.
    const bool capture = fillAll || elapsed >= interval;
    if (!capture && !settings.historyKeepsCurrent) return;

    // Nothing is drawn unless the copy program admits the ring's format this frame; the frame then
    // keeps its previous memories.
    if (!historyCopy_.Admit(FormatBit(history_[0].GetFormat()))) return;
    // Constructed before the shader binding and textures, so it is destroyed after them and the
    // viewport comes back last.
    RestoreHostViewport keepViewport(frame.hostViewport);
    ffglex::ScopedShaderBinding bind(historyCopy_.GetGLID());
    PassTextures textures;
    textures.Bind(historyCopy_.inputTexture, frame.inputs.input);
    historyCopy_.maxUV.Set(frame.inputs.maxU, frame.inputs.maxV);
    if (!capture) {
        // Between captures the present gets a copy of its own; a capture is that copy.
        DrawInto(current_, quad);
        currentSlot_ = -1;
        return;
    }
    // echoNow later reads this slot, which holds the present after the capture below.
    currentSlot_ = fillAll ? 0 : cursor_;
    if (fillAll) {
        // A full fill puts this frame in every slot, so every echo equals the present until the
        // spacing has passed. cursor_ then restarts at slot 0.
        for (int i = 0; i < depth; ++i) {
            DrawInto(history_[i], quad);
            captureTime_[i] = now;
        }
        cursor_ = 0;
    } else {
        DrawInto(history_[cursor_], quad);
        captureTime_[cursor_] = now;
        cursor_ = (cursor_ + 1) % depth;
    }
    lastCapture_ = now;
}

void MemoryPasses::bindCommon(EffectBuild& build, const MemoryFrame& frame, Size resolution,
                              PassTextures& textures) {
    // The frame's values and parameters as the effect program has them, with the size this
    // pass works at in place of the host viewport.
    program_.Upload(owner_, build, float(resolution.width), float(resolution.height));
    // The memories draw before the reveal and the inertia ride are the effect's to see.
    EffectInputs in = frame.inputs;
    // Zeroed so these passes never read the reveal or the inertia field.
    in.revealField = in.inertiaField = 0;
    in.genericInertia = false;
    EffectProgram::BindInputs(build, in, textures);
    setPresence(build);
}

void MemoryPasses::RunPre(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!program_.Has(EffectProgram::kPre)) return;
    EffectBuild& pre = program_.Get(EffectProgram::kPre);
    const MemorySettings& s = settings_;
    // A size function from EnablePre replaces the scale, budget and fixed-size rules.
    const Size size =
        s.preSizeFor ? s.preSizeFor(frame.internal)
                     : PreSize(frame.internal.width, frame.internal.height, frame.internalHeightRaw,
                               s.preScale, s.prePixelBudget, s.preFixedWidth, s.preFixedHeight);
    if (size != preSize_ || !preTarget_.Exists()) {
        // A fixed size or a size function asks for exact per-texel data, hence full floats.
        const GLenum format = s.preFixedWidth > 0 || s.preSizeFor ? GL_RGBA32F : GL_RGBA16F;
        // On failure preSize_ is zeroed, so hasPre reports no pre memory and the effect is told so
        // through fxMemory.
        if (!preTarget_.Initialise(size.width, size.height, format)) {
            preSize_ = {};
            return;
        }
        preSize_ = size;
    }

    if (!program_.Admit(EffectProgram::kPre, owner_, FormatBit(preTarget_.GetFormat()))) return;
    RestoreHostViewport keepViewport(frame.hostViewport);
    ffglex::ScopedShaderBinding bind(pre.GetGLID());
    PassTextures textures;
    bindCommon(pre, frame, frame.internal, textures);
    pre.preTexel.Set(1.0f / float(preSize_.width), 1.0f / float(preSize_.height));
    DrawInto(preTarget_, quad);
}

void MemoryPasses::RunState(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!program_.Has(EffectProgram::kState)) return;
    EffectBuild& state = program_.Get(EffectProgram::kState);
    const MemorySettings& s = settings_;
    const Size size = ViewportScaledSize(frame.viewport.width, frame.viewport.height, s.stateScale);
    bool created = false;
    if (size != stateSize_ || !statePair_.Current().Exists()) {
        statePair_.Release();
        if (!statePair_.element[0].Initialise(size.width, size.height, GL_RGBA16F) ||
            !statePair_.element[1].Initialise(size.width, size.height, GL_RGBA16F)) {
            statePair_.Release();
            stateSize_ = {};
            return;
        }
        stateSize_ = size;
        created = true;
    }
    // Both halves are cleared so a new or restarted state never reads leftovers from another size
    // or scene.
    if (created || restart_) {
        statePair_.element[0].Clear();
        statePair_.element[1].Clear();
    }

    if (!program_.Admit(EffectProgram::kState, owner_, FormatBit(GL_RGBA16F))) return;
    RestoreHostViewport keepViewport(frame.hostViewport);
    ffglex::ScopedShaderBinding bind(state.GetGLID());
    PassTextures textures;
    bindCommon(state, frame, frame.viewport, textures);
    // The state pass also sees this frame's pre target, since the pre pass ran just before.
    if (def_.preEnabled && preSize_.width > 0 && preTarget_.Exists()) {
        textures.Bind(state.preTex, preTarget_.GetTextureID());
        state.preTexel.Set(1.0f / float(preSize_.width), 1.0f / float(preSize_.height));
    }
    state.stateTexel.Set(1.0f / float(stateSize_.width), 1.0f / float(stateSize_.height));
    state.stateDt.Set(stateStep_);
    const int iterations = std::max(1, s.stateIterations);
    // Each pass reads Current, draws Next, then flips. With 3 iterations the pair goes 0 to 1, 1
    // to 0, then 0 to 1, and Current ends on the newest result.
    for (int pass = 0; pass < iterations; ++pass) {
        state.stateIter.Set(pass);
        {
            // The inner scope unbinds the state texture before the flip, so no texture is left
            // bound.
            PassTextures current;
            current.Bind(state.stateTex, statePair_.Current().GetTextureID());
            DrawInto(statePair_.Next(), quad);
        }
        statePair_.Flip();
    }
}

void MemoryPasses::setPresence(EffectBuild& build) const {
    build.fxMemory.Set(hasHistory() ? 1.0f : 0.0f, hasPre() ? 1.0f : 0.0f,
                       hasState() ? 1.0f : 0.0f);
}

bool MemoryPasses::hasHistory() const {
    return def_.historyDepth > 0 && historySize_.width > 0 && history_[0].Exists();
}
bool MemoryPasses::hasPre() const {
    return def_.preEnabled && preSize_.width > 0 && preTarget_.Exists();
}
bool MemoryPasses::hasState() const {
    return def_.stateEnabled && stateSize_.width > 0 && statePair_.Exists();
}

void MemoryPasses::BindForEffect(EffectBuild& build, PassTextures& textures) {
    setPresence(build);
    const int depth = std::min(def_.historyDepth, kMaxHistory);
    if (hasHistory()) {
        float age[4];
        for (int i = 0; i < 4; ++i) {
            // Newest first; with fewer slots than names the oldest slot repeats.
            const int j = std::min(i, depth - 1);
            // With depth 3 and cursor_ 1, names 0 to 3 read slots 0, 2, 1, 1. The slot just
            // written comes first, and the oldest repeats.
            const int slot = ((cursor_ - 1 - j) % depth + depth) % depth;
            textures.Bind(build.echoTex[i], history_[slot].GetTextureID());
            const double a = clock_ - captureTime_[slot];
            // Ages never go negative; a capture in this frame is 0 s old.
            age[i] = a > 0.0 ? float(a) : 0.0f;
        }
        if (settings_.historyKeepsCurrent)
            textures.Bind(build.echoNow, currentSlot_ >= 0 ? history_[currentSlot_].GetTextureID()
                                                           : current_.GetTextureID());
        build.echoAge.Set(age[0], age[1], age[2], age[3]);
        build.echoCount.Set(depth);
    }

    if (hasState()) {
        textures.Bind(build.stateTex, statePair_.Current().GetTextureID());
        build.stateTexel.Set(1.0f / float(stateSize_.width), 1.0f / float(stateSize_.height));
        build.stateDt.Set(stateStep_);
    }

    if (hasPre()) {
        textures.Bind(build.preTex, preTarget_.GetTextureID());
        build.preTexel.Set(1.0f / float(preSize_.width), 1.0f / float(preSize_.height));
    }
}

void MemoryPasses::Release() {
    historyCopy_.Release();
    for (auto& slot : history_) slot.Release();
    current_.Release();
    currentSlot_ = -1;
    historySize_ = {};
    cursor_ = 0;
    // -1 marks that nothing has been captured, which forces a full fill on the next RunHistory.
    lastCapture_ = -1.0;
    preTarget_.Release();
    preSize_ = {};
    statePair_.Release();
    statePair_.index = 0;
    stateSize_ = {};
    stateStep_ = 1.0f / 60.0f;
    clock_ = 0.0;
    restart_ = false;
}

std::size_t MemoryPasses::TargetBytes() const {
    // The state pair counts both halves, and current_ counts only when the present is kept.
    std::size_t bytes = preTarget_.GetBytes() + statePair_.GetBytes() + current_.GetBytes();
    for (const ffglex::FFGLFBO& slot : history_) bytes += slot.GetBytes();
    return bytes;
}

} // namespace fx
