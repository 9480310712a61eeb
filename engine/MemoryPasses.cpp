#include "engine/MemoryPasses.h"

#include "EmbeddedGLSL.h"
#include "engine/FXBase.h"
#include "ffgl/ffglex/Scoped.h"
#include "ffgl/ffglex/ShaderHeaders.h"

#include <algorithm>

namespace fx {
namespace {

constexpr GLuint kInputUnit = 0, kMaskUnit = 1, kMotionUnit = 3, kPreUnit = 4, kPhysUnit = 5;
constexpr GLuint kStateUnit = 8, kFirstEchoUnit = 9;
const char* const kEchoNames[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};

// A pause longer than this makes the history stale: every slot takes the current frame.
constexpr double kHistoryStaleSeconds = 1.5;
// A pause longer than this makes the state meaningless: it starts again from zero.
constexpr double kStateStaleSeconds = 1.0;

} // namespace

bool MemoryProgram::Compile(const FXBase& owner, const std::string& code) {
    // Completed exactly like the effect program, so the body sees the same declarations.
    const std::string fragment = std::string(ffglex::kFragmentHeader) + ffglex::kEffectHeader +
                                 owner.ParamUniformDeclarations() + code;
    if (!shader.Compile(ffglex::kEffectVertexShader, fragment)) return false;
    const GLuint p = shader.GetGLID();
    auto find = [p](const char* name) { return glGetUniformLocation(p, name); };
    at = {};
    at.time = find("time");
    at.deltaTime = find("deltaTime");
    at.frame = find("frame");
    at.resolution = find("resolution");
    at.bpm = find("bpm");
    at.phase = find("phase");
    at.inputTexture = find("inputTexture");
    at.maxUV = find("maxUV");
    at.maskField = find("maskField");
    at.fieldTexel = find("fieldTexel");
    at.beatClock = find("beatClock");
    at.motionField = find("motionField");
    at.physField = find("physField");
    at.preTex = find("preTex");
    at.preTexel = find("preTexel");
    at.stateTex = find("stateTex");
    at.stateTexel = find("stateTexel");
    at.stateDt = find("stateDt");
    at.stateIter = find("stateIter");
    for (const auto& param : owner.GetParams()) at.params.push_back(find(param->GetName().c_str()));
    return true;
}

void MemoryProgram::Release() {
    shader.FreeGLResources();
    at = {};
}

bool MemoryPasses::CompileState() {
    return state_.Compile(owner_, owner_.GetStateProgramText());
}

bool MemoryPasses::CompilePre() {
    return pre_.Compile(owner_, owner_.GetPreProgramText());
}

bool MemoryPasses::CompileHistory() {
    if (!historyCopy_.Compile(glsl::engine_vs, glsl::history_copy_fs)) return false;
    historyInput_ = glGetUniformLocation(historyCopy_.GetGLID(), "inputTexture");
    historyMaxUV_ = glGetUniformLocation(historyCopy_.GetGLID(), "maxUV");
    return true;
}

void MemoryPasses::RunHistory(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    const int depth = std::min(owner_.GetDefinition().historyDepth, kMaxHistory);
    if (depth <= 0 || !historyCopy_.IsReady()) return;
    const MemorySettings& settings = owner_.GetMemorySettings();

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
    const ParamRef& delay = owner_.GetEngineParams().delay;
    const double interval = delay.Exists() ? double(std::max(0.02f, delay.Get(0.0f)))
                                           : double(settings.historyInterval);
    if (historySize_.width <= 0 || !(fillAll || elapsed >= interval)) return;

    ffglex::ScopedViewport keepViewport;
    ffglex::ScopedShaderBinding bind(historyCopy_.GetGLID());
    PassTextures textures;
    textures.Bind(kInputUnit, frame.input);
    glUniform1i(historyInput_, GLint(kInputUnit));
    glUniform2f(historyMaxUV_, frame.maxU, frame.maxV);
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

void MemoryPasses::bindCommon(MemoryProgram& program, const MemoryFrame& frame, Size resolution,
                              PassTextures& textures) {
    const MemoryProgram::Uniforms& at = program.at;
    // The SDK's per-frame defaults and parameter values, as the effect program has them.
    const ffglqs::EffectClock& clock = owner_.GetClock();
    glUniform1f(at.time, clock.time);
    glUniform1f(at.deltaTime, clock.deltaTime);
    glUniform1i(at.frame, clock.frame);
    glUniform1f(at.bpm, owner_.GetBpm());
    glUniform1f(at.phase, owner_.GetBarPhase());
    const auto& params = owner_.GetParams();
    for (size_t i = 0; i < params.size() && i < at.params.size(); ++i)
        if (at.params[i] >= 0) glUniform1f(at.params[i], params[i]->GetValueInRange());
    // In place of the SDK's stored viewport: the size this pass is meant to work at.
    glUniform2f(at.resolution, float(resolution.width), float(resolution.height));

    textures.Bind(kInputUnit, frame.input);
    glUniform1i(at.inputTexture, GLint(kInputUnit));
    glUniform2f(at.maxUV, frame.maxU, frame.maxV);
    textures.Bind(kMaskUnit, frame.maskField);
    glUniform1i(at.maskField, GLint(kMaskUnit));
    glUniform2f(at.fieldTexel, frame.fieldTexelX, frame.fieldTexelY);
    glUniform1f(at.beatClock, frame.beatClock);
    if (owner_.GetDefinition().engineMotion && frame.motionField) {
        textures.Bind(kMotionUnit, frame.motionField);
        glUniform1i(at.motionField, GLint(kMotionUnit));
    }
    textures.Bind(kPhysUnit, frame.physField);
    glUniform1i(at.physField, GLint(kPhysUnit));
}

void MemoryPasses::RunPre(const MemoryFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!pre_.shader.IsReady()) return;
    const MemorySettings& s = owner_.GetMemorySettings();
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

    ffglex::ScopedViewport keepViewport;
    ffglex::ScopedShaderBinding bind(pre_.shader.GetGLID());
    PassTextures textures;
    bindCommon(pre_, frame, frame.internal, textures);
    glUniform2f(pre_.at.preTexel, 1.0f / float(preSize_.width), 1.0f / float(preSize_.height));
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
    const MemorySettings& s = owner_.GetMemorySettings();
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

    ffglex::ScopedViewport keepViewport;
    ffglex::ScopedShaderBinding bind(state_.shader.GetGLID());
    PassTextures textures;
    bindCommon(state_, frame, frame.viewport, textures);
    const MemoryProgram::Uniforms& at = state_.at;
    if (owner_.GetDefinition().preEnabled && preSize_.width > 0 && preTarget_.Exists()) {
        textures.Bind(kPreUnit, preTarget_.GetTextureID());
        glUniform1i(at.preTex, GLint(kPreUnit));
        glUniform2f(at.preTexel, 1.0f / float(preSize_.width), 1.0f / float(preSize_.height));
    }
    glUniform1i(at.stateTex, GLint(kStateUnit));
    glUniform2f(at.stateTexel, 1.0f / float(stateSize_.width), 1.0f / float(stateSize_.height));
    glUniform1f(at.stateDt, stateStep_);
    const int iterations = std::max(1, s.stateIterations);
    for (int pass = 0; pass < iterations; ++pass) {
        glUniform1i(at.stateIter, pass);
        {
            PassTextures current;
            current.Bind(kStateUnit, statePair_.Current().GetTextureID());
            DrawInto(statePair_.Next(), quad);
        }
        statePair_.Flip();
    }
}

void MemoryPasses::BindForEffect(ffglex::FFGLShader& effect, PassTextures& textures,
                                 double hostTime) {
    const Definition& def = owner_.GetDefinition();

    const int depth = std::min(def.historyDepth, kMaxHistory);
    if (depth > 0 && historySize_.width > 0 && history_[0].Exists()) {
        float age[4];
        for (int i = 0; i < 4; ++i) {
            // Newest first; with fewer slots than names the oldest slot repeats.
            const int j = std::min(i, depth - 1);
            const int slot = ((cursor_ - 1 - j) % depth + depth) % depth;
            const GLuint unit = kFirstEchoUnit + GLuint(i);
            textures.Bind(unit, history_[slot].GetTextureID());
            effect.Set(kEchoNames[i], GLint(unit));
            const double a = hostTime - captureTime_[slot];
            age[i] = a > 0.0 ? float(a) : 0.0f;
        }
        effect.Set("echoAge", age[0], age[1], age[2], age[3]);
        effect.Set("echoCount", depth);
    }

    if (def.stateEnabled && stateSize_.width > 0 && statePair_.Exists()) {
        textures.Bind(kStateUnit, statePair_.Current().GetTextureID());
        effect.Set("stateTex", GLint(kStateUnit));
        effect.Set("stateTexel", 1.0f / float(stateSize_.width), 1.0f / float(stateSize_.height));
        effect.Set("stateDt", stateStep_);
    }

    if (def.preEnabled && preSize_.width > 0 && preTarget_.Exists()) {
        textures.Bind(kPreUnit, preTarget_.GetTextureID());
        effect.Set("preTex", GLint(kPreUnit));
        effect.Set("preTexel", 1.0f / float(preSize_.width), 1.0f / float(preSize_.height));
    }
}

void MemoryPasses::Release() {
    pre_.Release();
    state_.Release();
    historyCopy_.FreeGLResources();
    historyInput_ = historyMaxUV_ = -1;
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

} // namespace fx
