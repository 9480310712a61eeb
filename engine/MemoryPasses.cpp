#include "engine/MemoryPasses.h"

#include "EmbeddedGLSL.h"
#include "ffgl/ffglex/Scoped.h"
#include "ffgl/ffglex/ShaderHeaders.h"

#include <algorithm>

namespace fx {
namespace {

// A pause longer than this makes the history stale: every slot takes the current frame.
constexpr double kHistoryStaleSeconds = 1.5;
// A pause longer than this makes the state meaningless: it starts again from zero.
constexpr double kStateStaleSeconds = 1.0;

// Puts the host viewport, which the pipeline read at the start of the frame, back when a
// memory pass ends.
class RestoreHostViewport {
public:
    explicit RestoreHostViewport(const int* viewport) : v_(viewport) {}
    ~RestoreHostViewport() { glViewport(v_[0], v_[1], v_[2], v_[3]); }
    RestoreHostViewport(const RestoreHostViewport&) = delete;
    RestoreHostViewport& operator=(const RestoreHostViewport&) = delete;

private:
    const int* v_;
};

} // namespace

bool AssembledProgram::Compile(const ffglqs::Plugin& owner, const std::string& code) {
    // Completed exactly like the effect program, so the body sees the same declarations.
    const std::string fragment = std::string(ffglex::kFragmentHeader) + ffglex::kEffectHeader +
                                 owner.ParamUniformDeclarations() + code;
    if (!shader.Compile(ffglex::kEffectVertexShader, fragment)) return false;
    frame = owner.LookUpFrameUniforms(shader);
    at = {};
    at.LookUp(shader);
    stateIter = shader.FindUniform("stateIter");
    return true;
}

void AssembledProgram::Release() {
    shader.FreeGLResources();
    frame = {};
    at = {};
    stateIter = -1;
}

bool MemoryPasses::CompileState(const std::string& stateText) {
    return state_.Compile(owner_, stateText);
}

bool MemoryPasses::CompilePre(const std::string& preText) {
    return pre_.Compile(owner_, preText);
}

bool MemoryPasses::CompileHistory() {
    auto& p = historyCopy_;
    if (!CompilePass(p.program, glsl::history_copy_fs)) return false;
    p.inputTexture = p.program.FindUniform("inputTexture");
    p.maxUV = p.program.FindUniform("maxUV");
    return true;
}

void MemoryPasses::RunHistory(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    const int depth = std::min(def_.historyDepth, kMaxHistory);
    if (depth <= 0 || !historyCopy_.program.IsReady()) return;
    const MemorySettings& settings = settings_;

    const Size size =
        ViewportScaledSize(frame.viewport.width, frame.viewport.height, settings.historyScale);
    bool fresh = false;
    if (size != historySize_ || !history_[0].Exists()) {
        for (auto& slot : history_) slot.Release();
        historySize_ = size;
        for (int i = 0; i < depth; ++i) {
            if (!history_[i].Initialise(size.width, size.height, GL_RGBA8)) {
                // All slots or none; the next frame tries again.
                for (auto& slot : history_) slot.Release();
                historySize_ = {};
                break;
            }
        }
        fresh = true;
    }

    const double now = frame.hostTime;
    bool fillAll = true;
    double elapsed = 1e9;
    if (lastCapture_ >= 0.0) {
        elapsed = now - lastCapture_;
        fillAll = elapsed < 0.0 || elapsed > kHistoryStaleSeconds || fresh;
    }
    const double interval =
        frame.hasDelay ? double(std::max(0.02f, frame.delay)) : double(settings.historyInterval);
    if (historySize_.width <= 0 || !(fillAll || elapsed >= interval)) return;

    RestoreHostViewport keepViewport(frame.hostViewport);
    ffglex::ScopedShaderBinding bind(historyCopy_.program.GetGLID());
    PassTextures textures(historyCopy_.program);
    textures.Bind(HistoryCopyPass::kInput, frame.input, historyCopy_.inputTexture);
    historyCopy_.program.Uniform2f(historyCopy_.maxUV, frame.maxU, frame.maxV);
    if (fillAll) {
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

void MemoryPasses::bindCommon(AssembledProgram& program, const MemoryFrame& frame, Size resolution,
                              PassTextures& textures) {
    // The SDK's per-frame values and parameters as the effect program has them, with the size
    // this pass works at in place of the host viewport.
    ffglex::FFGLShader& shader = program.shader;
    owner_.UploadFrameUniforms(shader, program.frame, float(resolution.width),
                               float(resolution.height));
    const EffectUniforms& at = program.at;
    textures.Bind(kInputUnit, frame.input, at.inputTexture);
    shader.Uniform2f(at.maxUV, frame.maxU, frame.maxV);
    textures.Bind(kMaskUnit, frame.maskField, at.maskField);
    shader.Uniform2f(at.fieldTexel, frame.fieldTexelX, frame.fieldTexelY);
    shader.Uniform1f(at.beatClock, frame.beatClock);
    if (def_.engineMotion && frame.motionField)
        textures.Bind(kMotionUnit, frame.motionField, at.motionField);
    textures.Bind(kPhysUnit, frame.physField, at.physField);
}

void MemoryPasses::RunPre(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!pre_.shader.IsReady()) return;
    const MemorySettings& s = settings_;
    const Size size = PreSize(frame.internal.width, frame.internal.height, frame.internalHeightRaw,
                              s.preScale, s.prePixelBudget, s.preFixedWidth, s.preFixedHeight);
    if (size != preSize_ || !preTarget_.Exists()) {
        // A fixed size asks for exact per-texel data, hence full floats.
        const GLenum format = s.preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
        if (!preTarget_.Initialise(size.width, size.height, format)) {
            preSize_ = {};
            return;
        }
        preSize_ = size;
    }

    RestoreHostViewport keepViewport(frame.hostViewport);
    ffglex::ScopedShaderBinding bind(pre_.shader.GetGLID());
    PassTextures textures(pre_.shader);
    bindCommon(pre_, frame, frame.internal, textures);
    pre_.shader.Uniform2f(pre_.at.preTexel, 1.0f / float(preSize_.width),
                          1.0f / float(preSize_.height));
    DrawInto(preTarget_, quad);
}

void MemoryPasses::updateStateStep(double now, bool justCreated) {
    const double d = now - lastStateTime_;
    if (justCreated || lastStateTime_ < 0.0 || d < 0.0 || d > kStateStaleSeconds) {
        stateStep_ = 1.0f / 60.0f;
        statePair_.element[0].Clear();
        statePair_.element[1].Clear();
    } else {
        stateStep_ = float(std::clamp(d, 1.0 / 240.0, 1.0 / 15.0));
    }
    lastStateTime_ = now;
}

void MemoryPasses::RunState(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!state_.shader.IsReady()) return;
    const MemorySettings& s = settings_;
    const Size size = ViewportScaledSize(frame.viewport.width, frame.viewport.height, s.stateScale);
    bool created = false;
    if (size != stateSize_ || !statePair_.Current().Exists()) {
        statePair_.Release();
        if (!statePair_.element[0].Initialise(size.width, size.height, GL_RGBA16F) ||
            !statePair_.element[1].Initialise(size.width, size.height, GL_RGBA16F)) {
            statePair_.Release();
            stateSize_ = {};
            updateStateStep(frame.hostTime, false);
            return;
        }
        stateSize_ = size;
        created = true;
    }
    updateStateStep(frame.hostTime, created);

    RestoreHostViewport keepViewport(frame.hostViewport);
    ffglex::ScopedShaderBinding bind(state_.shader.GetGLID());
    ffglex::FFGLShader& shader = state_.shader;
    PassTextures textures(shader);
    bindCommon(state_, frame, frame.viewport, textures);
    const EffectUniforms& at = state_.at;
    if (def_.preEnabled && preSize_.width > 0 && preTarget_.Exists()) {
        textures.Bind(kPreUnit, preTarget_.GetTextureID(), at.preTex);
        shader.Uniform2f(at.preTexel, 1.0f / float(preSize_.width), 1.0f / float(preSize_.height));
    }
    shader.Uniform2f(at.stateTexel, 1.0f / float(stateSize_.width),
                     1.0f / float(stateSize_.height));
    shader.Uniform1f(at.stateDt, stateStep_);
    const int iterations = std::max(1, s.stateIterations);
    for (int pass = 0; pass < iterations; ++pass) {
        shader.Uniform1i(state_.stateIter, pass);
        {
            PassTextures current(shader);
            current.Bind(kStateUnit, statePair_.Current().GetTextureID(), at.stateTex);
            DrawInto(statePair_.Next(), quad);
        }
        statePair_.Flip();
    }
}

void MemoryPasses::BindForEffect(ffglex::FFGLShader& program, const EffectUniforms& effect,
                                 PassTextures& textures, double hostTime) {
    const int depth = std::min(def_.historyDepth, kMaxHistory);
    if (depth > 0 && historySize_.width > 0 && history_[0].Exists()) {
        float age[4];
        for (int i = 0; i < 4; ++i) {
            // Newest first; with fewer slots than names the oldest slot repeats.
            const int j = std::min(i, depth - 1);
            const int slot = ((cursor_ - 1 - j) % depth + depth) % depth;
            textures.Bind(kFirstEchoUnit + GLuint(i), history_[slot].GetTextureID(),
                          effect.echoTex[i]);
            const double a = hostTime - captureTime_[slot];
            age[i] = a > 0.0 ? float(a) : 0.0f;
        }
        program.Uniform4f(effect.echoAge, age[0], age[1], age[2], age[3]);
        program.Uniform1i(effect.echoCount, depth);
    }

    if (def_.stateEnabled && stateSize_.width > 0 && statePair_.Exists()) {
        textures.Bind(kStateUnit, statePair_.Current().GetTextureID(), effect.stateTex);
        program.Uniform2f(effect.stateTexel, 1.0f / float(stateSize_.width),
                          1.0f / float(stateSize_.height));
        program.Uniform1f(effect.stateDt, stateStep_);
    }

    if (def_.preEnabled && preSize_.width > 0 && preTarget_.Exists()) {
        textures.Bind(kPreUnit, preTarget_.GetTextureID(), effect.preTex);
        program.Uniform2f(effect.preTexel, 1.0f / float(preSize_.width),
                          1.0f / float(preSize_.height));
    }
}

void MemoryPasses::Release() {
    pre_.Release();
    state_.Release();
    historyCopy_.program.FreeGLResources();
    historyCopy_.inputTexture = historyCopy_.maxUV = -1;
    for (auto& slot : history_) slot.Release();
    historySize_ = {};
    cursor_ = 0;
    lastCapture_ = -1.0;
    preTarget_.Release();
    preSize_ = {};
    statePair_.Release();
    statePair_.index = 0;
    stateSize_ = {};
    lastStateTime_ = -1.0;
}

std::size_t MemoryPasses::TargetBytes() const {
    std::size_t bytes = preTarget_.GetBytes() + statePair_.GetBytes();
    for (const ffglex::FFGLFBO& slot : history_) bytes += slot.GetBytes();
    return bytes;
}

} // namespace fx
