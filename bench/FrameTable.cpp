// The frame-cost table in one run: each figure is a ratio of two times measured in this
// process on this driver, the only figures that carry over to other machines.
//
//   frame_table            the whole table (bench/run.sh runs it)
//   frame_table --cost     only the default frame of both plugins over the floor at 1280x720
//                          and 1920x1080 (EchoTrail also on a still opaque picture, and its
//                          earlier per-pixel body beside it) and the fields rows; with
//                          FX_PASS_TIMES also a "passes ms:" line per case and size on
//                          standard error
//   frame_table --fields   per plugin and size (1920x1080 and 1280x720) one line "fields
//                          <plugin> <w>x<h> <ms> passthrough <ms>": the group's GPU time by
//                          timer query and the floor's wall time; needs FX_PASS_TIMES in
//                          the environment at start, so the table runs it as a child
//   frame_table --cpu      only the last rows: the plugin's CPU time per frame at 16x16
//   frame_table --gl-calls the GL calls of one 16x16 frame per entry point, for a few looks
//   frame_table --memory   only the GPU memory rows: each instance's render targets by group
//   frame_table --switches only the stall rows at 320x180: first and later instantiation, and
//                          the worst frame after each kind of look switch; the table runs it
//                          as a child, so the first instance is the process's first, with the
//                          driver's disk cache of programs off
//   frame_table --insert   the rows of an effect dropped onto a playing clip at 640x360: GL
//                          initialisation and the worst of the first 120 frames over the
//                          steady frame, for the first instance, one re-added, one that did
//                          not build first and half-float and float host framebuffers, each
//                          in a child process, with the driver's disk cache off and on
//
// Every timed frame ends with glFinish so the driver cannot skip work nobody reads. The two
// sides of a ratio run in turns and each side's fastest frame counts, so other work on the
// machine falls on both. The moving subject alternates between two positions, so flow,
// motion and debris have work.
#include "EngineGLSL.h"
#include "GpuGLSL.h"
#include "GLCallTimer.h"
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "debris/Materials.h"
#include "engine/Pipeline.h"
#include "ffgl/ffglex/FFGLFBO.h"
#include "engine/diagnostics/PassTiming.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"
#ifdef FX_BENCH_PHYSICS_REFERENCE
#include "gpu/Pass.h"
#include "ReferenceGLSL.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

// The program's C++ heap allocations, the plugin's code (linked in) included.
namespace {
long& allocationCount() {
    static long count = 0;
    return count;
}
} // namespace

void* operator new(std::size_t size) {
    ++allocationCount();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
using Params = std::vector<std::pair<const char*, float>>;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the calling thread: the plugin's own work and the driver's work on this
// thread, without the waits for the rasteriser threads that llvmpipe makes whenever a
// pass samples a target drawn just before.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Drawing into the host framebuffer with no engine: the floor of the ratios is the input
// copied by one textured draw. At 7680x4320 the table also times what only the 8K output
// pays on top of the capped frame: the bilinear copy of a 3840x2160 picture, as the final
// blit makes it, and a colour that reads nothing, the least any draw of those pixels costs.
class Passthrough {
public:
    enum class Source { Input, Half, None };
    Passthrough(int w, int h, Source source = Source::Input) : host_(w, h, GL_RGBA8) {
        std::string log;
        program_ = fxtest::CompileProgram(
            fxtest::kQuadVS,
            source == Source::None
                ? "#version 410 core\nin vec2 uv; out vec4 o;\n"
                  "void main() { o = vec4(uv, 0.5, 1.0); }\n"
                : "#version 410 core\nin vec2 uv; out vec4 o; uniform sampler2D src;\n"
                  "void main() { o = texture(src, uv); }\n",
            &log);
        const int iw = source == Source::Half ? w / 2 : w, ih = source == Source::Half ? h / 2 : h;
        input_ = fxtest::MakeTexture(iw, ih, fxtest::MakeSubject(iw, ih).rgba, GL_RGBA8);
    }
    ~Passthrough() {
        glDeleteTextures(1, &input_);
        glDeleteProgram(program_);
    }
    // The fastest of five draws, each finished; wall milliseconds. The draw is short, so a
    // moment of load elsewhere would weigh on it more than on the frames it is set against.
    double Frame() {
        double best = 1e30;
        glUseProgram(program_);
        glBindTexture(GL_TEXTURE_2D, input_);
        for (int i = 0; i < 5; ++i) {
            const auto t0 = Clock::now();
            fxtest::DrawQuad(host_);
            glFinish();
            best = std::min(best, msSince(t0));
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        return best;
    }

private:
    fxtest::Target host_;
    GLuint program_ = 0, input_ = 0;
};

// What the effect is fed: the moving subject on transparency, or one opaque picture (the
// subject over grey) that never changes, as a paused clip without transparency.
enum class Feed { Moving, StillOpaque };

fxtest::Image stillOpaque(int w, int h) {
    fxtest::Image img = fxtest::MakeSubject(w, h);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        const float under = 1.0f - img.rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) img.rgba[i + c] += 0.45f * under;
        img.rgba[i + 3] = 1.0f;
    }
    return img;
}

// The effect in the test host, fed a moving subject at 60 frames a second.
class Effect {
public:
    // wait: every look ready on the first frame, as the offline renderer has it; false: as
    // a live host, which gets the looks over the first frames.
    Effect(int w, int h, const Params& params,
           std::unique_ptr<FXBase> effect = std::make_unique<VELA_PixelUnravel>(), bool wait = true,
           GLenum hostFormat = GL_RGBA8, Feed feed = Feed::Moving)
        : w_(w), h_(h), fx_(effect.get()), harness_(std::move(effect)) {
        harness_.SetWaitForBuilds(wait);
        harness_.SetHostFormat(hostFormat);
        const auto t0 = Clock::now();
        const bool initialised = harness_.Init(w, h);
        initMs = msSince(t0);
        if (!initialised) {
            std::fprintf(stderr, "initialisation failed at %dx%d\n", w, h);
            std::exit(1);
        }
        if (feed == Feed::StillOpaque) {
            const fxtest::Image still = stillOpaque(w, h);
            inputs_[0] = fxtest::MakeTexture(w, h, still.rgba, GL_RGBA8);
            inputs_[1] = fxtest::MakeTexture(w, h, still.rgba, GL_RGBA8);
        } else {
            inputs_[0] = fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h, 0.0f).rgba, GL_RGBA8);
            inputs_[1] =
                fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h, w * 0.02f).rgba, GL_RGBA8);
        }
        for (const auto& p : params) harness_.SetParam(p.first, p.second);
    }
    ~Effect() { glDeleteTextures(2, inputs_); }
    // One frame, finished; wall milliseconds. Also notes the thread CPU time of the plugin's
    // frame call, its GL calls (see GLCallTimer.h) and the "fields" group's GPU time (with
    // FX_PASS_TIMES only). The host's own binds before the call are not the plugin's.
    double Frame() {
        FFGLTextureStruct texture{uint32_t(w_), uint32_t(h_), uint32_t(w_), uint32_t(h_),
                                  inputs_[frame_ % 2]};
        FFGLTextureStruct* list[] = {&texture};
        const ProcessOpenGLStruct frame{1, list, harness_.HostFBO()};
        harness_.SetTime(frame_ / 60.0);
        ++frame_;
        glBindFramebuffer(GL_FRAMEBUFFER, harness_.HostFBO());
        glViewport(0, 0, w_, h_);
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuMs();
        const long allocationsBefore = allocationCount();
        glcalls::Begin();
        harness_.Plugin().ProcessOpenGL(frame);
        lastCalls = glcalls::End();
        lastAllocations = allocationCount() - allocationsBefore;
        lastCpuMs = threadCpuMs() - cpu0;
        glFinish();
        lastFieldsMs = fx::diagnostics::LastPassMs(fx::diagnostics::kFields);
        return msSince(t0);
    }
    // After Frame: the same host frame drawn again at another size, not announced, as a
    // host's preview draws; wall milliseconds.
    double Preview(int w, int h) {
        harness_.SetInputTexture(inputs_[(frame_ - 1) % 2], w_, h_);
        const auto t0 = Clock::now();
        harness_.PreviewFrame(w, h);
        glFinish();
        return msSince(t0);
    }
    void Set(const char* name, float value) { harness_.SetParam(name, value); }
    float Get(const char* name) const {
        const auto p = fx_->GetParam(name);
        return p ? p->GetValue() : 0.0f;
    }
    double lastCpuMs = 0, lastFieldsMs = 0;
    double initMs = 0; // GL initialisation (FF_INSTANTIATE_GL)
    glcalls::Window lastCalls;
    long lastAllocations = 0; // C++ heap allocations in the frame call
    const fx::Pipeline& Pipeline() const { return fx_->GetPipeline(); }

private:
    int w_, h_, frame_ = 0;
    FXBase* fx_;
    fxtest::EffectHarness harness_;
    GLuint inputs_[2] = {};
};

// An output and its preview in each host frame, at the same host time.
class OutputWithPreview {
public:
    OutputWithPreview(int w, int h, std::unique_ptr<FXBase> effect)
        : output_(w, h, {}, std::move(effect)), previewW_(w / 2), previewH_(h / 2) {}
    double Frame() { return output_.Frame() + output_.Preview(previewW_, previewH_); }

private:
    Effect output_;
    int previewW_, previewH_;
};

// An output in a host frame of three sizes (a second output at 3/4 and a preview at 1/2,
// drawn after it at the same host time): the output's own draw, wall milliseconds.
class OutputAmongThreeSizes {
public:
    OutputAmongThreeSizes(int w, int h, std::unique_ptr<FXBase> effect)
        : output_(w, h, {}, std::move(effect)), w_(w), h_(h) {}
    double Frame() {
        const double ms = output_.Frame();
        output_.Preview(w_ * 3 / 4, h_ * 3 / 4);
        output_.Preview(w_ / 2, h_ / 2);
        return ms;
    }

private:
    Effect output_;
    int w_, h_;
};

// The two sides of a ratio run in turns, so a load that comes and goes on the machine falls
// on both; each side's fastest frame counts.
template <typename A, typename B>
std::pair<double, double> inTurns(A& a, B& b, int warm, int rounds) {
    for (int i = 0; i < warm; ++i) {
        a.Frame();
        b.Frame();
    }
    double bestA = 1e30, bestB = 1e30;
    for (int i = 0; i < rounds; ++i) {
        bestA = std::min(bestA, a.Frame());
        bestB = std::min(bestB, b.Frame());
    }
    return {bestA, bestB};
}

#ifdef FX_BENCH_PHYSICS_REFERENCE
// The physics passes alone at the 480 x 270 field of a 1920 x 1080 output, fed a textured
// mask field: the earlier two draws (reference program) against this build's signal pass and
// one draw on two attachments. Each side draws into its own targets and finishes.
class PhysicsPasses {
public:
    explicit PhysicsPasses(bool earlier) : earlier_(earlier) {
        std::string log;
        if (earlier) {
            program_ = fxtest::CompileProgram(
                glsl::engine_vs, fx::PassFragmentText(glsl::physics_two_draws_fs), &log);
        } else {
            signalProgram_ = fxtest::CompileProgram(
                glsl::engine_vs, fx::PassFragmentText(glsl::physics_signal_fs), &log);
            program_ = fxtest::CompileProgram(glsl::engine_vs,
                                              fx::PassFragmentText(glsl::physics_fs), &log);
        }
        std::vector<float> field, phys, spring;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float m = 0.5f + 0.5f * std::sin(0.05f * x) * std::cos(0.07f * y);
                field.insert(field.end(), {m, m, m, 0.3f + 0.4f * m});
                phys.insert(phys.end(), {0.1f * m, -0.1f * m, 0.01f * m, 0.0f});
                spring.insert(spring.end(), {0.0f, 0.0f, 0.9f * m, 0.3f + 0.4f * m});
            }
        field_ = fxtest::MakeTexture(kW, kH, field, GL_RGBA16F);
        phys_ = fxtest::MakeTexture(kW, kH, phys, GL_RGBA16F);
        spring_ = fxtest::MakeTexture(kW, kH, spring, GL_RGBA16F);
        glBindFramebuffer(GL_FRAMEBUFFER, outSpring_.fbo);
        if (!earlier) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                                   outPhys_.tex, 0);
            const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            glDrawBuffers(2, both);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~PhysicsPasses() {
        const GLuint t[] = {field_, phys_, spring_};
        glDeleteTextures(3, t);
        glDeleteProgram(program_);
        if (signalProgram_) glDeleteProgram(signalProgram_);
    }
    double Frame() {
        const auto t0 = Clock::now();
        bind(0, field_);
        bind(1, phys_);
        bind(2, spring_);
        if (!earlier_) {
            glUseProgram(signalProgram_);
            uniforms(signalProgram_);
            fxtest::DrawQuad(signal_);
            bind(3, signal_.tex);
        }
        glUseProgram(program_);
        uniforms(program_);
        glUniform1i(glGetUniformLocation(program_, "signalTex"), 3);
        if (earlier_) {
            glUniform1f(glGetUniformLocation(program_, "stage"), 0.0f);
            fxtest::DrawQuad(outSpring_);
            glUniform1f(glGetUniformLocation(program_, "stage"), 1.0f);
            fxtest::DrawQuad(outPhys_);
        } else {
            fxtest::DrawQuad(outSpring_); // both attachments
        }
        glFinish();
        const double ms = msSince(t0);
        for (int unit = 3; unit >= 0; --unit) bind(unit, 0);
        glUseProgram(0);
        return ms;
    }

private:
    static constexpr int kW = 480, kH = 270;
    static void bind(int unit, GLuint tex) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, tex);
        glActiveTexture(GL_TEXTURE0);
    }
    static void uniforms(GLuint p) {
        glUniform1i(glGetUniformLocation(p, "fieldTex"), 0);
        glUniform1i(glGetUniformLocation(p, "physTex"), 1);
        glUniform1i(glGetUniformLocation(p, "physVTex"), 2);
        glUniform2f(glGetUniformLocation(p, "fieldTexel"), 1.0f / kW, 1.0f / kH);
        glUniform1f(glGetUniformLocation(p, "dt"), 1.0f / 60.0f);
        glUniform1f(glGetUniformLocation(p, "warm"), 1.0f);
        glUniform1f(glGetUniformLocation(p, "inertia"), 1.0f);
    }
    bool earlier_;
    GLuint program_ = 0, signalProgram_ = 0, field_ = 0, phys_ = 0, spring_ = 0;
    fxtest::Target outSpring_{kW, kH, GL_RGBA16F}, outPhys_{kW, kH, GL_RGBA16F};
    fxtest::Target signal_{kW, kH, GL_RGBA32F};
};
#endif

const Params kDebrisOff = {{"Material", 0.0f}, {"Scope", 1.0f}}; // pieces need the keyed person
const Params kDebrisDigital = {{"Material", 11.0f}, {"Debris", 1.0f}, {"Scope", 1.0f}};

// With FX_PASS_TIMES: the fields group's fastest GPU time at 1920x1080 and the floor's
// fastest wall time, in turns.
// The fields group of both plugins at 1280x720 and 1920x1080: one line per plugin and size,
// "fields <plugin> <w>x<h> <ms> passthrough <ms>", PixelUnravel at 1920x1080 first.
int fieldsChild() {
    for (const bool echo : {false, true}) {
        for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
            Passthrough floor(w, h);
            Effect frame(w, h, {},
                         echo ? std::unique_ptr<FXBase>(std::make_unique<EchoTrail>())
                              : std::make_unique<VELA_PixelUnravel>());
            double fields = 1e30, pass = 1e30;
            for (int i = 0; i < 7; ++i) {
                const double p = floor.Frame();
                frame.Frame();
                if (i < 2) continue; // warm-ups; the first timer query is unreliable
                pass = std::min(pass, p);
                fields = std::min(fields, frame.lastFieldsMs);
            }
            std::printf("fields %s %dx%d %.3f passthrough %.3f\n",
                        echo ? "EchoTrail" : "PixelUnravel", w, h, fields, pass);
            std::fflush(stdout);
        }
    }
    return 0;
}

struct FieldsRow {
    std::string name;
    double fieldsMs = 0, passMs = 0;
};

// Every line of the child; false when it failed.
bool fieldsFromChild(const char* self, std::vector<FieldsRow>* rows) {
    const std::string cmd = std::string("FX_PASS_TIMES=1 '") + self + "' --fields 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return false;
    char line[256] = {};
    while (std::fgets(line, sizeof line, pipe)) {
        char plugin[64] = {}, size[32] = {};
        FieldsRow row;
        if (std::sscanf(line, "fields %63s %31s %lf passthrough %lf", plugin, size, &row.fieldsMs,
                        &row.passMs) == 4) {
            row.name = std::string(plugin) + " " + size;
            rows->push_back(row);
        }
    }
    return pclose(pipe) == 0 && !rows->empty();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The plugin's CPU time per frame at 16x16, where the driver has almost nothing to draw: the
// calling thread's CPU time in the frame call, split into the plugin's own code and the time
// inside GL calls (the driver's work on this thread), with the GL calls per frame. Medians
// over many frames after warm-up, each figure on its own; the timer's own cost is taken off
// both sides.
void cpuRows() {
    Effect tiny(16, 16, {});
    const glcalls::Overhead timer = glcalls::TimerOverhead();
    std::vector<double> total, own, gl, calls, allocated;
    for (int i = 0; i < 120; ++i) {
        tiny.Frame();
        if (i < 20) continue;
        const glcalls::Window& w = tiny.lastCalls;
        const double timerMs = w.calls * (timer.ownUs + timer.glUs) / 1000.0;
        total.push_back(tiny.lastCpuMs - timerMs);
        own.push_back(w.ownMs);
        gl.push_back(tiny.lastCpuMs - timerMs - w.ownMs);
        calls.push_back(double(w.calls));
        allocated.push_back(double(tiny.lastAllocations));
    }
    const char* const kRow = "%-52s %10.3f\n";
    std::printf(kRow, "plugin CPU ms per frame at 16x16 (median)", median(total));
    std::printf(kRow, "plugin CPU ms per frame at 16x16, own code", median(own));
    std::printf(kRow, "plugin CPU ms per frame at 16x16, inside GL calls", median(gl));
    std::printf("%-52s %10.0f\n", "GL calls per frame at 16x16", median(calls));
    // Nothing in the frame path may allocate once the first frame has run.
    std::printf("%-52s %10.0f\n", "C++ heap allocations in those frames, in all",
                std::accumulate(allocated.begin(), allocated.end(), 0.0));
    std::printf("(GL call timer: %.3f us own + %.3f us inside per call, taken off)\n", timer.ownUs,
                timer.glUs);
}

// GPU memory of one instance: the bytes of the render targets it holds after a few frames,
// by group, as the engine counts them (width x height x bytes per texel x attachments);
// "all alive" is every target alive in the process then, the instance's alone when no
// other instance shares a pooled target with it.
void memoryRows() {
    struct Look {
        const char* name;
        bool echoTrail;
        Params params;
    };
    const Look looks[] = {
        {"PixelUnravel, debris off", false, kDebrisOff},
        {"PixelUnravel, debris Digital 1", false, kDebrisDigital},
        {"PixelUnravel, render scale 50%", false, {{"Render_Scale", 3.0f}}},
        {"EchoTrail, debris Digital 1", true, kDebrisDigital},
    };
    std::printf("\n%-44s %7s %7s %7s %7s %7s %9s\n", "GPU memory per instance, MB", "fields",
                "memory", "effect", "debris", "total", "all alive");
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        for (const Look& look : looks) {
            Effect effect(w, h, look.params,
                          look.echoTrail ? std::unique_ptr<FXBase>(std::make_unique<EchoTrail>())
                                         : std::make_unique<VELA_PixelUnravel>());
            for (int i = 0; i < 3; ++i) effect.Frame();
            const fx::Pipeline::TargetMemory m = effect.Pipeline().TargetBytes();
            const double total = double(m.fields + m.memoryPasses + m.effect + m.debris);
            std::printf("%-44s %7.1f %7.1f %7.1f %7.1f %7.1f %9.1f\n",
                        (std::string(look.name) + " " + std::to_string(w) + "x" + std::to_string(h))
                            .c_str(),
                        m.fields / 1e6, m.memoryPasses / 1e6, m.effect / 1e6, m.debris / 1e6,
                        total / 1e6, ffglex::LiveTargetBytes() / 1e6);
            std::fflush(stdout);
        }
    }
}

// One settled 16x16 frame of each look, its GL calls by entry point.
int glCallsList() {
    const std::pair<const char*, Params> looks[] = {
        {"default", {}},
        {"debris Digital", kDebrisDigital},
        {"motion reveal", {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}}},
        {"studio 3D", {{"Studio_3D", 1.0f}}},
        {"render scale 50%", {{"Render_Scale", 3.0f}}},
    };
    for (const auto& [name, params] : looks) {
        Effect effect(16, 16, params);
        for (int i = 0; i < 10; ++i) effect.Frame();
        std::printf("%s: %ld GL calls\n", name, effect.lastCalls.calls);
        for (int e = 0; glcalls::EntryName(e); ++e)
            if (glcalls::EntryCalls(e) > 0)
                std::printf("  %-28s %4ld\n", glcalls::EntryName(e), glcalls::EntryCalls(e));
    }
    return 0;
}

// Instantiation and look switches at 320x180, in a process that has built nothing yet.
// Instantiation: from making the instance through GL initialisation to its first finished
// frame, for the process's first instance and for a second one while the first lives. A
// switch: the worst of the first frames after a parameter change turns a look on, over the
// steady frame of that look (the median of later frames), from the default look with the
// keyed person as scope.
int switchRows() {
    constexpr int W = 320, H = 180;
    const char* const kRow = "%-52s %10.1f %10.1f %8.2f\n";
    auto instantiate = [&](double* ms) {
        const auto t0 = Clock::now();
        auto e = std::make_unique<Effect>(W, H, kDebrisOff, std::make_unique<VELA_PixelUnravel>(),
                                          false);
        e->Frame();
        *ms = msSince(t0);
        return e;
    };
    double firstMs = 0, laterMs = 0;
    auto first = instantiate(&firstMs);
    instantiate(&laterMs).reset();
    std::printf(kRow, "later / first instantiation 320x180 (ms)", laterMs, firstMs,
                laterMs / firstMs);

    struct Look {
        std::string name;
        Params params;
    };
    std::vector<Look> looks;
    for (int m = 2; m < 12; ++m)
        looks.push_back({"debris " + std::string(fx::debris::MaterialRowName(m - 2)),
                         {{"Material", float(m)}, {"Debris", 1.0f}}});
    looks.push_back({"Studio 3D", {{"Studio_3D", 1.0f}}});
    looks.push_back({"Volume 3D", {{"Volume_3D", 1.0f}}});
    looks.push_back({"motion reveal", {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}}});
    looks.push_back({"render scale 50%", {{"Render_Scale", 3.0f}}});
    Effect& e = *first;
    double worstRatio = 0;
    for (int i = 0; i < 10; ++i) e.Frame();
    for (const Look& look : looks) {
        Params before;
        for (const auto& [name, value] : look.params) {
            before.push_back({name, e.Get(name)});
            e.Set(name, value);
        }
        double worst = 0;
        for (int i = 0; i < 6; ++i) worst = std::max(worst, e.Frame());
        std::vector<double> steady;
        for (int i = 0; i < 9; ++i) steady.push_back(e.Frame());
        const double settled = median(steady);
        worstRatio = std::max(worstRatio, worst / settled);
        std::printf(kRow, ("worst frame after switch / steady: " + look.name).c_str(), worst,
                    settled, worst / settled);
        std::fflush(stdout);
        for (const auto& [name, value] : before) e.Set(name, value);
        for (int i = 0; i < 4; ++i) e.Frame();
    }
    std::printf(kRow, "worst switch ratio of all", worstRatio, 1.0, worstRatio);
    return 0;
}

// An effect dropped onto a playing clip at 640x360, in a process of its own (argument: the
// case). Each case prints two rows over the steady frame (the median of 15 frames after the
// first 120): GL initialisation, and the worst of the first 120 frames.
//   first   the process's first instance
//   readd   an instance made after the first one (120 frames drawn) was released
//   second  an instance made after another one that has not drawn yet, and drawing first
//   half    the process's first instance into a GL_RGBA16F host framebuffer
//   float   the same into GL_RGBA32F
int insertRows(const std::string& kind) {
    constexpr int W = 640, H = 360, kFirst = 120;
    const GLenum format = kind == "half" ? GL_RGBA16F : kind == "float" ? GL_RGBA32F : GL_RGBA8;
    auto make = [&] {
        return std::make_unique<Effect>(W, H, Params{}, std::make_unique<VELA_PixelUnravel>(),
                                        false, format);
    };
    std::unique_ptr<Effect> idle;
    if (kind == "readd") {
        auto gone = make();
        for (int i = 0; i < kFirst; ++i) gone->Frame();
    }
    if (kind == "second") idle = make();
    auto e = make();
    double worst = 0;
    int worstAt = 0, lastPartial = -1;
    for (int i = 0; i < kFirst; ++i) {
        const double ms = e->Frame();
        if (ms > worst) worstAt = i;
        worst = std::max(worst, ms);
        if (e->Pipeline().LastFrame().partial) lastPartial = i;
    }
    std::vector<double> steady;
    for (int i = 0; i < 15; ++i) steady.push_back(e->Frame());
    // Which frame was the worst, and the last one drawn before the look was whole.
    std::fprintf(stderr, "%s: worst at frame %d, last partial frame %d\n", kind.c_str(), worstAt,
                 lastPartial);
    const double settled = median(steady);
    const char* const kRow = "%-52s %10.1f %10.1f %8.2f\n";
    std::printf(kRow, (kind + ": FF_INSTANTIATE_GL / steady").c_str(), e->initMs, settled,
                e->initMs / settled);
    std::printf(kRow, (kind + ": worst of first 120 frames / steady").c_str(), worst, settled,
                worst / settled);
    std::fflush(stdout);
    return 0;
}

// Every insert case in a child process of its own: with the driver's disk cache of programs
// off (cold), then on after a run that fills it (warm).
void insertRowsFromChildren(const char* self) {
    for (const bool cold : {true, false}) {
        std::printf("insert rows, driver's disk cache %s\n", cold ? "off (cold)" : "on (warm)");
        std::fflush(stdout);
        const std::string env = cold ? "MESA_SHADER_CACHE_DISABLE=true " : "";
        if (!cold) {
            const std::string prime = std::string("'") + self + "' --insert first >/dev/null 2>&1";
            if (std::system(prime.c_str()) != 0) std::printf("insert rows: priming failed\n");
        }
        for (const char* kind : {"first", "readd", "second", "half", "float"}) {
            const std::string cmd = env + "'" + self + "' --insert " + kind + " 2>/dev/null";
            FILE* pipe = popen(cmd.c_str(), "r");
            if (!pipe) continue;
            char line[512] = {};
            while (std::fgets(line, sizeof line, pipe)) std::fputs(line, stdout);
            if (pclose(pipe) != 0) std::printf("insert rows: the %s child failed\n", kind);
            std::fflush(stdout);
        }
    }
}

// The stall rows from a child with a process of its own and the driver's disk cache off.
void switchRowsFromChild(const char* self) {
    const std::string cmd =
        std::string("MESA_SHADER_CACHE_DISABLE=true '") + self + "' --switches 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return;
    char line[512] = {};
    while (std::fgets(line, sizeof line, pipe)) std::fputs(line, stdout);
    if (pclose(pipe) != 0) std::printf("switch rows: the child run failed\n");
    std::fflush(stdout);
}

// The default frame of both plugins at the two common sizes, and the fields row.
#ifdef FX_BENCH_PHYSICS_REFERENCE
// The echo trail with the body it had before its smooth parts moved to the reduced passes.
class PerPixelEchoTrail : public EchoTrail {
public:
    PerPixelEchoTrail() : EchoTrail(glsl::EchoTrail_per_pixel_reference) {
        // It made its own copy of the present: no copy at the ring's size.
        EnableHistory(4, 0.5f, 0.1f, "Delay", false);
    }
};
#endif

std::unique_ptr<FXBase> makeEffect(int which) {
#ifdef FX_BENCH_PHYSICS_REFERENCE
    if (which == 2) return std::make_unique<PerPixelEchoTrail>();
#endif
    if (which >= 1) return std::make_unique<EchoTrail>();
    return std::make_unique<VELA_PixelUnravel>();
}

int costRows(const char* self) {
    auto row = [](const std::string& name, double ms, double floorMs) {
        std::printf("%-52s %10.1f %10.1f %8.2f\n", name.c_str(), ms, floorMs, ms / floorMs);
        std::fflush(stdout);
    };
    // PixelUnravel, then EchoTrail on the moving subject and on a still opaque picture
    // (and, with the reference programs built, the echo trail's earlier per-pixel body
    // beside it).
    struct Case {
        const char* name;
        int effect; // 0 PixelUnravel, 1 EchoTrail, 2 EchoTrail's earlier body
        Feed feed;
    };
    const Case cases[] = {
        {"PixelUnravel default", 0, Feed::Moving},
        {"EchoTrail default", 1, Feed::Moving},
        {"EchoTrail still opaque", 1, Feed::StillOpaque},
#ifdef FX_BENCH_PHYSICS_REFERENCE
        {"EchoTrail per-pixel body", 2, Feed::Moving},
        {"EchoTrail per-pixel body, still opaque", 2, Feed::StillOpaque},
#endif
    };
    for (const Case& c : cases) {
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
            Passthrough floor(w, h);
            Effect frame(w, h, {}, makeEffect(c.effect), true, GL_RGBA8, c.feed);
            const auto [fx, pass] = inTurns(frame, floor, 3, 4);
            row(std::string(c.name) + " / passthrough " + std::to_string(w) + "x" +
                    std::to_string(h),
                fx, pass);
            // The pass split comes out every 30 frames.
            if (std::getenv("FX_PASS_TIMES")) {
                std::fprintf(stderr, "%s %dx%d:\n", c.name, w, h);
                for (int i = 0; i < 23; ++i) frame.Frame();
            }
        }
    }
    std::vector<FieldsRow> fields;
    if (fieldsFromChild(self, &fields))
        for (const FieldsRow& f : fields)
            row("fields group / passthrough, " + f.name, f.fieldsMs, f.passMs);
    return 0;
}

} // namespace

// An output with a preview at half its size in every host frame against the output alone.
void previewRows() {
    auto row = [](const std::string& name, double ms, double floorMs) {
        std::printf("%-52s %10.1f %10.1f %8.2f\n", name.c_str(), ms, floorMs, ms / floorMs);
        std::fflush(stdout);
    };
    for (const bool echo : {false, true}) {
        auto make = [echo]() -> std::unique_ptr<FXBase> {
            if (echo) return std::make_unique<EchoTrail>();
            return std::make_unique<VELA_PixelUnravel>();
        };
        OutputWithPreview both(640, 360, make());
        Effect alone(640, 360, {}, make());
        const auto [withPreview, without] = inTurns(both, alone, 3, 5);
        row(std::string(echo ? "EchoTrail" : "PixelUnravel") + " 640x360 + 320x180 preview / alone",
            withPreview, without);
        OutputAmongThreeSizes three(640, 360, make());
        const auto [amongThree, byItself] = inTurns(three, alone, 3, 5);
        row(std::string(echo ? "EchoTrail" : "PixelUnravel") +
                " 640x360 output among three sizes / alone",
            amongThree, byItself);
    }
}

int main(int argc, char** argv) {
    std::string error;
    if (!fxtest::EnsureContext(&error)) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    if (!glcalls::Install()) {
        std::fprintf(stderr, "GL call timer: the GL table is not loaded\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "--fields") return fieldsChild();
    if (argc > 1 && std::string(argv[1]) == "--gl-calls") return glCallsList();
    if (argc > 1 && std::string(argv[1]) == "--cost") return costRows(argv[0]);
    if (argc > 1 && std::string(argv[1]) == "--cpu") {
        cpuRows();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--preview") {
        previewRows();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--switches") return switchRows();
    if (argc > 2 && std::string(argv[1]) == "--insert") return insertRows(argv[2]);
    if (argc > 1 && std::string(argv[1]) == "--insert") {
        insertRowsFromChildren(argv[0]);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--memory") {
        memoryRows();
        return 0;
    }

    const auto start = Clock::now();
    std::printf("%-52s %10s %10s %8s\n", "case", "ms", "floor ms", "ratio");
    auto row = [](const std::string& name, double ms, double floorMs) {
        std::printf("%-52s %10.1f %10.1f %8.2f\n", name.c_str(), ms, floorMs, ms / floorMs);
        std::fflush(stdout);
    };

    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        Passthrough floor(w, h);
        Effect frame(w, h, {});
        const auto [fx, pass] = inTurns(frame, floor, 3, 4);
        row("default frame / passthrough " + std::to_string(w) + "x" + std::to_string(h), fx, pass);
    }
    {
        Effect uhd(3840, 2160, {});
        {
            Passthrough floor(3840, 2160);
            const auto [fx, pass] = inTurns(uhd, floor, 2, 2);
            row("default frame / passthrough 3840x2160", fx, pass);
        }
        Effect full(7680, 4320, {});
        const auto [big, small] = inTurns(full, uhd, 2, 2);
        row("default frame 7680x4320 / 3840x2160", big, small);
        // The 8K output's own draw against the frame it shows, which its ratio above adds
        // to 1: the copy it makes, and the least a draw of its pixels could cost.
        Passthrough copy(7680, 4320, Passthrough::Source::Half);
        Passthrough fill(7680, 4320, Passthrough::Source::None);
        const auto [copied, frame] = inTurns(copy, uhd, 1, 2);
        row("  bilinear copy 3840x2160 to 7680x4320 / 4K frame", copied, frame);
        const auto [filled, frame2] = inTurns(fill, uhd, 1, 2);
        row("  colour-only draw of 7680x4320 / 4K frame", filled, frame2);
    }
    {
        Effect off(1920, 1080, kDebrisOff), digital(1920, 1080, kDebrisDigital);
        const auto [on, without] = inTurns(digital, off, 5, 3);
        row("debris Digital 1 / off 1920x1080 (Person, moving)", on, without);
    }
    previewRows();
    // The group's GPU time by timer query over the floor's wall time (a timer query of the
    // bare draw alone misses most of what a draw costs on this driver).
    std::vector<FieldsRow> fields;
    if (fieldsFromChild(argv[0], &fields))
        row("fields group / passthrough 1920x1080", fields[0].fieldsMs, fields[0].passMs);
    else
        std::printf("fields group: the child run failed\n");

#ifdef FX_BENCH_PHYSICS_REFERENCE
    {
        PhysicsPasses now(false), earlier(true);
        const auto [a, b] = inTurns(now, earlier, 2, 8);
        row("physics passes / the earlier two draws (480x270)", a, b);
    }
#endif
    switchRowsFromChild(argv[0]);
    cpuRows();
    memoryRows();
    std::printf("(%.0f s in all)\n", msSince(start) / 1000.0);
    return 0;
}
