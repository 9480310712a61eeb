#include "engine/Pipeline.h"

#include "EngineGLSL.h"
#include "debris/Materials.h"
#include "engine/diagnostics/PassTiming.h"

#include <optional>
#include <vector>

#include <algorithm>
#include <iterator>
#include <cmath>

namespace fx {

using diagnostics::StartTimingGroup;

Pipeline::Pipeline(const PipelineSetup& setup) : fx_(setup) {
    for (auto& lane : lanes_) lane = std::make_unique<Lane>(setup);
}
Pipeline::~Pipeline() = default;

namespace {
bool useRestProgram = true;
} // namespace

void Pipeline::UseRestProgramForTesting(bool use) {
    useRestProgram = use;
}

FFResult Pipeline::Init() {
    const Definition& def = fx_.definition;
    // Every look's programs are asked for now (declared only, for a live host), so no
    // parameter change composes one mid-show; frames poll them and draw without a look until
    // its programs are ready. The program cache hands a later instance in this context the
    // same programs, built or building.
    // The input copy first and at once: a tiny program, and what every frame shows until
    // the look is ready.
    if (!inputCopy_.Build(glsl::input_copy_fs)) return FF_FAIL;
    std::optional<DeferBuilds> defer;
    if (!wait_) defer.emplace();
    budget_ = ContextBudget(fx_.plugin.GLContext());
    Lane& first = *lanes_[0];
    first.debris.StartPrograms();
    if (def.engineMotion) first.stabiliser.StartReveal();
    blit_.Start(glsl::blit_fs);
    // Compiled in a fixed order; the first failure fails GL initialisation.
    const bool ok = fields_.CompileMask(def.engineMotion) && fields_.CompileBlur() &&
                    (def.historyDepth <= 0 || first.memory.CompileHistory()) &&
                    fields_.CompilePhysics() && first.stabiliser.Compile() &&
                    (!def.genericInertia || fields_.CompileInertia());
    if (!ok) return FF_FAIL;
    first.compiled = true;
    // Without it absent fields stay unbound, as they are read only when present.
    if (empty_.Initialise(1, 1, GL_RGBA8)) empty_.Clear();
    perf_.SetProductName(fx_.plugin.GetProductName());
    timing_.Take();
    return FF_SUCCESS;
}

FFResult Pipeline::Render(const ProcessOpenGLStruct& frame) {
    // The frame's input.
    if (frame.numInputTextures == 0 || !frame.inputTextures || !frame.inputTextures[0])
        return FF_FAIL;
    const FFGLTextureStruct& in = *frame.inputTextures[0];
    if (in.Handle == 0 || in.Width == 0 || in.Height == 0) return FF_FAIL;
    // A host keeps handing over the same texture, or rotates a few (double or triple
    // buffering): ask GL about a name only when it is none of the last ones found to be
    // textures (glIsTexture can stall a threaded driver).
    if (std::find(std::begin(checkedInputs_), std::end(checkedInputs_), in.Handle) ==
        std::end(checkedInputs_)) {
        if (!glIsTexture(in.Handle)) return FF_FAIL;
        std::copy_backward(std::begin(checkedInputs_), std::end(checkedInputs_) - 1,
                           std::end(checkedInputs_));
        checkedInputs_[0] = in.Handle;
    }
    // A host that reports an allocation smaller than the picture gets maxUV 1.
    const uint32_t hwW = std::max(in.HardwareWidth, in.Width);
    const uint32_t hwH = std::max(in.HardwareHeight, in.Height);
    const float maxU = float(in.Width) / float(hwW);
    const float maxV = float(in.Height) / float(hwH);

    const Definition& def = fx_.definition;
    // Every engine parameter, read once for the whole frame.
    const EngineFrameParams P = fx_.params.Read();
    // This frame's share of the context's work; builds met on the way are declared, for
    // the gate to make.
    FrameGate gate(budget_.get(), &seenUnits_, wait_);
    std::optional<DeferBuilds> defer;
    if (!wait_) defer.emplace();

    // Field set for the stored host viewport.
    const FFGLViewportStruct& stored = fx_.plugin.GetViewport();
    const int fieldHeight = FieldHeight(stored.width, stored.height);
    if (!fields_.Allocate(fieldHeight, def, frameStep_)) {
        fieldsHeight_ = 0;
        return FF_FAIL;
    }

    // Mask settings.
    const float scope = P.scope;
    MaskSettings mask;
    mask.maskMode = scope < 0.5f ? 2.0f : P.maskSource;
    mask.lumaKey = P.lumaKey;

    // The host viewport as GL has it, and the internal render size.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    perf_.FrameStart();
    const int w = viewport[2], h = viewport[3];
    const double hostTime = fx_.plugin.GetHostTimeline();
    Lane& lane = laneFor({w, h}, hostTime);
    const bool memoryless = current_ == kLanes;
    // A second size drawn at the host time the fields stepped at (a preview after the output)
    // uses them as they are; the lane that stepped them drawing again means the clock stands.
    const int laneIndex = current_;
    const bool advance =
        fieldHeight != fieldsHeight_ || laneIndex == fieldsLane_ || !(hostTime == fieldsTime_);
    fieldsAdvanced_ = advance;
    const float scale = RenderScale(int(std::lround(P.renderScale)), w, h);
    const Size internal = InternalSize(w, h, scale);
    const bool big = IsBigOutput(def.genericInertia, internal);
    const ffglex::FFGLScreenQuad& quad = fx_.plugin.Quad();

    // "stab": input stabiliser and reveal field.
    StartTimingGroup(diagnostics::kStab);
    const float edgeSmooth = P.edgeSmooth;
    const float prevStep = frameStep_.step;
    const float prevLaneStep = lane.step.step;
    // The reveal rests until its program is built.
    const bool revealActive = !memoryless && def.engineMotion && P.motionMode > 0.5f &&
                              P.motion > 0.001f && lane.stabiliser.RevealReady();
    GLuint input = in.Handle;
    const bool stabilise = !memoryless && ((scope >= 0.5f && edgeSmooth > 0.001f) || revealActive);
    if (stabilise) {
        StabiliserFrame s;
        s.hostTexture = in.Handle;
        s.size = {int(std::max<uint32_t>(hwW, 1)), int(std::max<uint32_t>(hwH, 1))};
        if (scale < 0.999f) {
            s.size.width = std::min(s.size.width, internal.width);
            s.size.height = std::min(s.size.height, internal.height);
        }
        s.revealActive = revealActive;
        s.amin = StabiliserAmin(edgeSmooth, prevLaneStep);
        s.thr = 0.14f - 0.11f * P.motionSens;
        s.decay = PerFrameDecay(P.motionDecay, prevLaneStep);
        input = lane.stabiliser.Run(s, quad);
    } else {
        lane.stabiliser.Skip();
    }

    // "fields": mask and motion, frame step, physics, inertia low-pass.
    StartTimingGroup(diagnostics::kFields);
    const float inertia = P.inertia;
    if (advance) {
        mask.amin = edgeSmooth > 0.001f ? StabiliserAmin(edgeSmooth, prevStep) : 1.0f;
        fields_.RunMask(input, maxU, maxV, mask, P.motionSens,
                        PerFrameDecay(P.motionDecay, prevStep), quad);
        frameStep_.Measure(hostTime);
        fields_.RunPhysics(frameStep_.step, inertia, quad);
        if (inertia > 0.0f && fields_.HasInertia())
            fields_.RunInertia(float(h) / float(std::max(w, 1)), quad);
        fieldsTime_ = hostTime;
        fieldsLane_ = laneIndex;
        fieldsHeight_ = fieldHeight;
    }
    // The size's own memories step by its own frame step, measured by the same rules.
    const float step = lane.step.Measure(hostTime);

    // Back to the host viewport.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    // The engine's inputs to the memory passes and the effect pass.
    const float phase = fx_.plugin.GetBarPhase();
    if (phase < lastBarPhase_ - 0.5f) barCount_ += 1.0f;
    lastBarPhase_ = phase;
    EffectInputs inputs;
    inputs.input = input;
    inputs.maxU = maxU;
    inputs.maxV = maxV;
    inputs.maskField = fields_.MaskField();
    inputs.motionField = def.engineMotion ? fields_.MotionField() : 0;
    inputs.physField = fields_.PhysicsField();
    inputs.revealField = def.engineMotion ? lane.stabiliser.RevealField() : 0;
    inputs.inertiaField = def.genericInertia ? fields_.InertiaField() : 0;
    inputs.fieldTexelX = fields_.TexelX();
    inputs.fieldTexelY = fields_.TexelY();
    inputs.beatClock = barCount_ + phase;
    inputs.genericInertia = def.genericInertia;
    inputs.empty = empty_.Exists() ? empty_.GetTextureID() : 0;

    // The effect pass's target, chosen first: the pre pass works at the size it draws at.
    const std::optional<int> materialRow = debris::SelectRow(P.material, def.autoMaterialRow);
    const int debrisRow = materialRow && P.debris > 0.001f && !memoryless ? *materialRow : -1;
    const Target target = chooseTarget(lane, internal, {w, h}, scale, debrisRow);

    // Memory passes of effects that enable them.
    MemoryFrame memory;
    memory.inputs = inputs;
    memory.viewport = {w, h};
    std::copy(viewport, viewport + 4, memory.hostViewport);
    memory.internal = drawnSize(lane, target);
    memory.internalHeightRaw = int(std::lround(double(h) * scale));
    memory.hasSpacing = P.hasHistorySpacing;
    memory.spacing = P.historySpacing;
    lane.memory.BeginFrame(lane.step);
    StartTimingGroup(diagnostics::kHist);
    if (def.historyDepth > 0 && !memoryless) lane.memory.RunHistory(memory, quad);
    StartTimingGroup(diagnostics::kPre);
    // Per-cell data is drawn from this frame alone: a size without memory has it too.
    if (def.preEnabled && (!memoryless || fx_.memory.preSizeFor)) lane.memory.RunPre(memory, quad);
    StartTimingGroup(diagnostics::kState);
    if (def.stateEnabled && !memoryless) lane.memory.RunState(memory, quad);

    // "main": the effect pass into the chosen target.
    StartTimingGroup(diagnostics::kMain);
    // The studio look and the motion reveal rest under the same tests the effect program
    // makes, on the same values it is given.
    const bool extrasRest =
        !(P.studio3D > 0.001f) && !(P.motionMode > 0.5f && P.motion > 0.001f) && P.effectRests;
    // Until the full build is ready the rest build draws: the picture without the studio look.
    // The rest build comes first; the full one is built after it, or in its place if it failed.
    const bool hasRest = fx_.program.Has(EffectProgram::kRest);
    const bool restReady = hasRest && fx_.program.Poll(EffectProgram::kRest, fx_.plugin);
    const bool fullReady =
        (!hasRest || restReady || fx_.program.Get(EffectProgram::kRest).Failed()) &&
        fx_.program.Poll(EffectProgram::kFull, fx_.plugin);
    const bool drawn = effectPass(lane, inputs, target,
                                  restReady && (!fullReady || (extrasRest && useRestProgram)));
    // A whole picture of this frame off the host's framebuffer, for a frame that stops after.
    const ffglex::FFGLFBO* picture = nullptr;
    if (drawn && target == Target::Scaled) picture = lane.scaled.Get();
    if (drawn && target == Target::Debris) picture = lane.debris.EffectTarget();

    // "blit": a scaled render up to the host framebuffer.
    StartTimingGroup(diagnostics::kBlit);
    if (target == Target::Scaled) blit(lane, viewport);

    // "debris": simulation, atlas and the final composite.
    StartTimingGroup(diagnostics::kDebris);
    if (target == Target::Debris) {
        debris::DebrisFrame d;
        d.materialRow = *materialRow;
        d.amount = P.debris;
        d.collide = P.collide;
        d.ground = P.ground;
        d.inertia = inertia;
        d.dt = step;
        d.useMotion = def.engineMotion;
        d.physTex = fields_.PhysicsField();
        d.fieldTex = fields_.MaskField();
        d.motionTex = def.engineMotion ? fields_.MotionField() : fields_.MaskField();
        for (int k = 0; k < 4; ++k) d.viewport[k] = viewport[k];
        d.hostFormat = hostFormat();
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        lane.debris.Run(d, quad);
    }
    if (gate.Stopped()) drawWhatItCan(in.Handle, maxU, maxV, picture, viewport);
    report_.partial = gate.Stopped();

    // Diagnostics.
    diagnostics::CollectPassTimes();
    perf_.FrameEnd(w, h, scale);

    report_.internal = internal;
    report_.scale = scale;
    report_.scaled = target == Target::Scaled;
    report_.debris = target == Target::Debris;
    report_.bigOutput = big;
    report_.stabiliser = stabilise;
    report_.revealActive = revealActive;
    report_.frameStep = step;
    return FF_SUCCESS;
}

Pipeline::Lane& Pipeline::laneFor(Size drawn, double hostTime) {
    ++frames_;
    int pick = -1;
    for (int i = 0; i < kLanes; ++i)
        if (lanes_[i]->compiled && lanes_[i]->size == drawn) pick = i;
    if (pick < 0) {
        // A new size: a lane that never drew, else the one drawn longest ago, but never one
        // another size of this host frame drew: that one's memory would be re-made on every
        // draw. A lane whose programs cannot be had leaves the size without memory.
        auto inUse = [&](const Lane& l) {
            return l.lastDraw > 0 && l.lastTime == hostTime && frames_ - l.lastDraw <= kRecentDraws;
        };
        for (int i = 0; i < kLanes; ++i)
            if (!inUse(*lanes_[i]) && (pick < 0 || lanes_[i]->lastDraw < lanes_[pick]->lastDraw))
                pick = i;
        if (pick >= 0 && compileLane(*lanes_[pick])) {
            Lane& taken = *lanes_[pick];
            taken.size = drawn;
            taken.step = frameStep_; // its clock goes on from the fields'
            if (fieldsLane_ == pick) fieldsLane_ = -1;
        } else {
            pick = kLanes;
            lanes_[pick]->size = drawn;
        }
    }
    Lane& lane = *lanes_[pick];
    lane.lastDraw = frames_;
    lane.lastTime = hostTime;
    current_ = pick;
    return lane;
}

bool Pipeline::compileLane(Lane& lane) {
    if (lane.compiled) return true;
    // Started at initialisation by the first lane: the cache hands them over.
    lane.debris.StartPrograms();
    if (fx_.definition.engineMotion) lane.stabiliser.StartReveal();
    lane.compiled = lane.stabiliser.Compile() &&
                    (fx_.definition.historyDepth <= 0 || lane.memory.CompileHistory());
    if (!lane.compiled) lane.Release();
    return lane.compiled;
}

void Pipeline::Lane::Release() {
    stabiliser.Release();
    memory.Release();
    debris.Release();
    scaled.Release();
    step = {};
    size = {};
    lastDraw = 0;
    lastTime = 0.0;
    compiled = false;
}

int Pipeline::SizesHeld() const {
    int n = 0;
    for (int i = 0; i < kLanes; ++i) n += lanes_[i]->size.width > 0 ? 1 : 0;
    return n;
}

Pipeline::Target Pipeline::chooseTarget(Lane& lane, Size internal, Size host, float scale,
                                        int debrisRow) {
    if (debrisRow >= 0 &&
        lane.debris.SetUp(debrisRow, internal.width, internal.height, host.width, host.height))
        return Target::Debris;
    // Until the blit is built the effect draws at the host's size.
    if (scale < 0.999f) {
        if (blit_.Poll() && lane.scaled.Acquire(internal.width, internal.height))
            return Target::Scaled;
    }
    return Target::Host;
}

const ffglex::FFGLFBO* Pipeline::offscreenTarget(Lane& lane, Target target) {
    if (target == Target::Scaled) return lane.scaled.Get();
    if (target == Target::Debris) return lane.debris.EffectTarget();
    return nullptr;
}

Size Pipeline::drawnSize(Lane& lane, Target target) {
    if (const ffglex::FFGLFBO* offscreen = offscreenTarget(lane, target))
        return {int(offscreen->GetWidth()), int(offscreen->GetHeight())};
    return lane.size;
}

bool Pipeline::effectPass(Lane& lane, const EffectInputs& inputs, Target target, bool atRest) {
    const ffglex::FFGLFBO* offscreen = offscreenTarget(lane, target);
    const uint32_t format = offscreen ? FormatBit(offscreen->GetFormat()) : hostFormat();

    // A full build not yet drawn into this format waits for a frame with work to spare,
    // the rest build drawing meanwhile if it can.
    EffectProgram::Build build = atRest ? EffectProgram::kRest : EffectProgram::kFull;
    const FrameGate* gate = FrameGate::Current();
    if (build == EffectProgram::kFull && fx_.program.Has(EffectProgram::kRest) && gate &&
        !gate->Waits() && !fx_.program.Get(EffectProgram::kFull).Program().IsWarm(format) &&
        fx_.program.Get(EffectProgram::kRest).IsReady() &&
        fx_.program.Get(EffectProgram::kRest).Program().IsWarm(format) && !gate->CanTake())
        build = EffectProgram::kRest;
    if (!fx_.program.Admit(build, fx_.plugin, format)) return false;
    EffectBuild& effect = fx_.program.Get(build);

    std::optional<ffglex::ScopedFBOBinding> bindTarget;
    if (offscreen) {
        bindTarget.emplace(offscreen->GetGLID());
        glViewport(0, 0, offscreen->GetWidth(), offscreen->GetHeight());
        // Cleared without touching the host's clear colour.
        static const GLfloat kTransparent[4] = {0, 0, 0, 0};
        glClearBufferfv(GL_COLOR, 0, kTransparent);
    }
    ffglex::ScopedShaderBinding bind(effect.GetGLID());
    // The size drawn at, which a host's preview never announces.
    const Size drawn = drawnSize(lane, target);
    const float width = float(drawn.width), height = float(drawn.height);
    fx_.program.Upload(fx_.plugin, effect, width, height);

    PassTextures tex;
    EffectProgram::BindInputs(effect, inputs, tex);
    lane.memory.BindForEffect(effect, tex);
    fx_.plugin.Quad().Draw();
    return true;
}

void Pipeline::blit(Lane& lane, const GLint viewport[4]) {
    const ffglex::FFGLFBO* source = lane.scaled.Get();
    if (!source) return;
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (!blit_.Admit(hostFormat())) return;
    ffglex::ScopedShaderBinding bind(blit_.GetGLID());
    PassTextures tex;
    tex.Bind(blit_.src, source->GetTextureID());
    fx_.plugin.Quad().Draw();
}

void Pipeline::drawWhatItCan(GLuint input, float maxU, float maxV, const ffglex::FFGLFBO* picture,
                             const GLint viewport[4]) {
    // Nothing here waits for a build: a blit of the frame's own picture, or the input copy
    // made at GL initialisation.
    const ffglex::KnownBindings& k = ffglex::CurrentBindings();
    const GLint hostDraw = k.valid ? k.drawFbo : 0, hostRead = k.valid ? k.readFbo : 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(hostDraw));
    if (picture) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, picture->GetGLID());
        glBlitFramebuffer(0, 0, picture->GetWidth(), picture->GetHeight(), viewport[0], viewport[1],
                          viewport[0] + viewport[2], viewport[1] + viewport[3], GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(hostRead));
        return;
    }
    if (!inputCopy_.IsReady()) return;
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    ffglex::ScopedShaderBinding bind(inputCopy_.GetGLID());
    PassTextures tex;
    tex.Bind(inputCopy_.inputTexture, input);
    inputCopy_.maxUV.Set(maxU, maxV);
    fx_.plugin.Quad().Draw();
}

uint32_t Pipeline::hostFormat() {
    const ffglex::KnownBindings& k = ffglex::CurrentBindings();
    const GLint fbo = k.valid ? k.drawFbo : 0;
    for (const HostFormat& f : hostFormats_)
        if (f.fbo == fbo) return f.bit;
    // The read framebuffer is the host's (bound for both on entry): its read type tells
    // 8-bit, half-float and float colour apart.
    GLint type = GL_UNSIGNED_BYTE;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    std::copy_backward(std::begin(hostFormats_), std::end(hostFormats_) - 1,
                       std::end(hostFormats_));
    hostFormats_[0].fbo = fbo;
    hostFormats_[0].bit = type == GL_FLOAT        ? FormatBit(GL_RGBA32F)
                          : type == GL_HALF_FLOAT ? FormatBit(GL_RGBA16F)
                                                  : FormatBit(GL_RGBA8);
    return hostFormats_[0].bit;
}

void Pipeline::Clean() {
    if (fx_.plugin.ForgetsGLContext()) {
        ForgetContextTargets(fx_.plugin.GLContext().key);
        diagnostics::ForgetTimingContext(fx_.plugin.GLContext().key);
    }
    fields_.Release();
    for (auto& lane : lanes_) lane->Release();
    current_ = 0;
    frames_ = 0;
    fieldsLane_ = -1;
    fieldsHeight_ = 0;
    frameStep_ = {};
    perf_.Release();
    timing_.Give();
    blit_.Release();
    inputCopy_.Release();
    empty_.Release();
    budget_.reset();
    std::fill(std::begin(hostFormats_), std::end(hostFormats_), HostFormat{});
    std::fill(std::begin(checkedInputs_), std::end(checkedInputs_), 0u);
}

Pipeline::TargetMemory Pipeline::TargetBytes() const {
    TargetMemory m;
    m.fields = fields_.TargetBytes() + empty_.GetBytes();
    for (const auto& lane : lanes_) {
        m.fields += lane->stabiliser.TargetBytes();
        m.memoryPasses += lane->memory.TargetBytes();
        if (const ffglex::FFGLFBO* scaled = lane->scaled.Get()) m.effect += scaled->GetBytes();
        m.debris += lane->debris.TargetBytes();
    }
    return m;
}

} // namespace fx
