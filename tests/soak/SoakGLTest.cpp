// A seeded soak of the plugin through plugMain, the way a long show treats it: three
// instances interleaved in one GL context, parameter values a host or a controller mapping
// may send (NaN, infinities, 1e30, negative, subnormal, option indices past the list),
// output sizes changing every few frames (1x1 to 1080x1920, inputs in larger power-of-two
// allocations, frames drawn at a size the plugin was not told about), host time running
// backwards, standing still and jumping hours, GL clean-up and re-instantiation mid-run,
// frames without a usable input.
//
// After every call: no GL error and the host's GL state as the contract says (the host
// library's checker). After every frame: a drawn frame is finite, in [0, 1] and rgb <= a;
// a failed frame leaves the host framebuffer untouched. After the run: as many live GL
// objects as before it. Every failure names the seed, so a run repeats exactly
// (FX_DEMO_CLOCK ties the effect clock to the host time).
//
//   FX_SOAK_SEED=n      seed (default a fixed one)
//   FX_SOAK_FRAMES=n    frames to draw (default: the short run of the normal suite)
//   scripts/soak.sh     the long run: 20,000 frames
#include "ffgl/FFGL.h"
#include "host/GLContext.h"
#include "host/GLState.h"
#include "host/Library.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/GLTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kShortRunFrames = 120;
constexpr int kInstances = 3;
constexpr int kMaxReported = 25;

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

struct ParamDesc {
    uint32_t type = FF_TYPE_STANDARD;
    float min = 0, max = 1;
    uint32_t options = 0;
};

struct Size {
    int w, h;
};

// The named sizes first; small ones keep llvmpipe frames affordable.
const Size kNamedSizes[] = {{1, 1}, {17, 3}, {4096, 64}, {1080, 1920}};
// Tall pictures make tall analysis fields (480 texels wide), so the small sizes are wide.
const Size kTinySizes[] = {{96, 4}, {48, 2}, {128, 2}, {64, 4}, {17, 3}, {33, 7}, {200, 3}};
const Size kSmallSizes[] = {{64, 36}, {96, 4}, {2, 1}, {160, 90}, {48, 2}, {33, 7}, {40, 30}};

// One host-side output: a framebuffer with one colour texture of the host's format.
struct HostOutput {
    GLuint fbo = 0, texture = 0;
    int w = 0, h = 0;
    GLenum format = GL_RGBA8;

    void Make(int width, int height, GLenum fmt) {
        Release();
        w = width;
        h = height;
        format = fmt;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(fmt), w, h, 0, GL_RGBA,
                     fmt == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    void Release() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (texture) glDeleteTextures(1, &texture);
        fbo = texture = 0;
    }
    host::HostTarget Target() const {
        host::HostTarget t;
        t.fbo = fbo;
        t.viewport[2] = w;
        t.viewport[3] = h;
        return t;
    }
};

// The input picture: a soft disc that moves, in an allocation that may be larger than it.
struct HostInput {
    GLuint texture = 0;
    int w = 0, h = 0, allocW = 0, allocH = 0;

    void Make(int width, int height, int aw, int ah) {
        Release();
        w = width;
        h = height;
        allocW = aw;
        allocH = ah;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Outside the picture: opaque magenta, which a plugin reading past maxUV would show.
        std::vector<uint8_t> pad(size_t(aw) * ah * 4);
        for (size_t i = 0; i < pad.size(); i += 4) {
            pad[i] = 255;
            pad[i + 2] = 255;
            pad[i + 3] = 255;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, aw, ah, 0, GL_RGBA, GL_UNSIGNED_BYTE, pad.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void Upload(int frame) {
        std::vector<uint8_t> px(size_t(w) * h * 4);
        const float cx = 0.5f + 0.3f * std::sin(frame * 0.21f), cy = 0.5f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float u = (x + 0.5f) / w - cx, v = (y + 0.5f) / h - cy;
                const float d = std::sqrt(u * u + v * v);
                const float a = std::clamp((0.3f - d) * 12.0f, 0.0f, 1.0f);
                uint8_t* p = &px[(size_t(y) * w + x) * 4];
                p[3] = uint8_t(a * 255.0f + 0.5f);
                p[0] = uint8_t(float(p[3]) * (0.2f + 0.8f * float(x) / std::max(w - 1, 1)));
                p[1] = uint8_t(float(p[3]) * 0.6f);
                p[2] = uint8_t(float(p[3]) * (1.0f - float(y) / std::max(h, 1)));
            }
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void Release() {
        if (texture) glDeleteTextures(1, &texture);
        texture = 0;
    }
};

int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
}

// What was tried, for the closing figures.
struct Figures {
    long frames = 0, drawn = 0, refusedFrames = 0, calls = 0;
    long paramSets = 0, nonFinite = 0, huge = 0, negative = 0, subnormal = 0, pastOptions = 0,
         outOfRange = 0;
    long resizes = 0, unannounced = 0, potInputs = 0, reinstantiations = 0, reinitialisations = 0;
    long timeBack = 0, timeStill = 0, timeJump = 0;
    std::map<std::string, long> sizes;
    std::map<std::string, double> frameSeconds; // by output size
};

class Soak {
public:
    Soak(uint64_t seed, long frames) : seed_(seed), frames_(frames), rng_(seed) {}

    void Run();
    const Figures& Stats() const { return figures_; }
    const std::vector<std::string>& Failures() const { return failures_; }
    long FailureCount() const { return failureCount_; }

private:
    struct Instance {
        void* id = nullptr;
        HostOutput out;
        HostInput in;
        int viewW = 0, viewH = 0; // what the plugin was told
        double time = 0;
        int framesLeftAtSize = 0;
        int sizesChosen = 0;
    };

    FFMixed call(uint32_t code, FFMixed input, void* instance, const host::HostTarget& target);
    // The host's framebuffer and viewport, as a host has them when it calls.
    static void bind(const host::HostTarget& t) {
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(t.viewport[0], t.viewport[1], t.viewport[2], t.viewport[3]);
    }
    void fail(const std::string& what);
    std::string where() const;

    bool instantiate(Instance& in);
    void deinstantiate(Instance& in);
    void chooseSize(Instance& in);
    void setRandomParameters(Instance& in);
    void advanceTime(Instance& in);
    void frame(Instance& in);
    float nastyValue(const ParamDesc& p);
    bool big(const Size& s) const { return long(s.w) * s.h > 200000; }

    uint64_t seed_;
    long frames_;
    std::mt19937_64 rng_;
    std::unique_ptr<host::Library> library_;
    FFPlugMainFn plugMain_ = nullptr;
    std::vector<ParamDesc> params_;
    uint32_t material_ = 0;
    Instance instances_[kInstances];
    int current_ = -1;
    long frame_ = 0;
    Figures figures_;
    std::vector<std::string> failures_;
    long failureCount_ = 0;
    std::string lastCall_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();

    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    int below(int n) { return int(rng_() % uint64_t(n)); }
    bool chance(double p) { return uniform() < p; }
};

std::string Soak::where() const {
    std::ostringstream s;
    s << "seed " << seed_ << ", frame " << frame_;
    if (current_ >= 0) {
        const Instance& in = instances_[current_];
        s << ", instance " << current_ << " (" << in.out.w << "x" << in.out.h << ")";
    }
    return s.str();
}

void Soak::fail(const std::string& what) {
    ++failureCount_;
    if (int(failures_.size()) < kMaxReported)
        failures_.push_back(where() + ", " + lastCall_ + ": " + what);
}

FFMixed Soak::call(uint32_t code, FFMixed input, void* instance, const host::HostTarget& target) {
    ++figures_.calls;
    lastCall_ = "call " + std::to_string(code);
    const FFMixed answer = plugMain_(code, input, instance);
    std::string problems;
    for (GLenum e = glGetError(), n = 0; e != GL_NO_ERROR && n < 8; e = glGetError(), ++n)
        problems += " raised " + host::GLErrorName(e);
    for (const std::string& d : host::CheckStateContract(target)) problems += "; " + d;
    if (!problems.empty()) {
        fail("GL:" + problems);
        host::RestoreStateContract(target);
    }
    return answer;
}

bool Soak::instantiate(Instance& in) {
    chooseSize(in);
    glBindFramebuffer(GL_FRAMEBUFFER, in.out.fbo);
    glViewport(0, 0, in.out.w, in.out.h);
    FFGLViewportStruct vp{0, 0, uint32_t(in.out.w), uint32_t(in.out.h)};
    const FFMixed id = call(FF_INSTANTIATE_GL, FFMixedFromPointer(&vp), nullptr, in.out.Target());
    if (id.UIntValue == FF_FAIL || !id.PointerValue) {
        fail("FF_INSTANTIATE_GL failed");
        in.id = nullptr;
        return false;
    }
    in.id = id.PointerValue;
    in.viewW = in.out.w;
    in.viewH = in.out.h;
    return true;
}

void Soak::deinstantiate(Instance& in) {
    if (!in.id) return;
    glBindFramebuffer(GL_FRAMEBUFFER, in.out.fbo);
    glViewport(0, 0, in.out.w, in.out.h);
    if (call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), in.id, in.out.Target()).UIntValue !=
        FF_SUCCESS)
        fail("FF_DEINSTANTIATE_GL failed");
    in.id = nullptr;
}

void Soak::chooseSize(Instance& in) {
    const bool longRun = frames_ > 1000;
    Size s;
    // The short run visits every named size with its first instance, early; the long one
    // now and then.
    const int named = int(std::size(kNamedSizes));
    if (!longRun && &in == &instances_[0] && in.sizesChosen < named)
        s = kNamedSizes[in.sizesChosen];
    else if (chance(longRun ? 0.04 : 0.1))
        // 1080x1920 costs seconds a frame on the software driver: the short run has it once.
        s = kNamedSizes[below(longRun && chance(0.1) ? 4 : 3)];
    else if (longRun && !chance(0.2))
        // Most frames of a long run are wide slivers: the analysis fields stay 16-85 rows.
        s = kTinySizes[below(int(std::size(kTinySizes)))];
    else
        s = kSmallSizes[below(int(std::size(kSmallSizes)))];
    const GLenum formats[] = {GL_RGBA8, GL_RGBA16F, GL_RGBA32F};
    in.out.Make(s.w, s.h, formats[below(3)]);
    // The picture: usually the output's size, sometimes another, sometimes in a larger
    // power-of-two allocation.
    int iw = s.w, ih = s.h;
    if (chance(0.2)) {
        const Size& o = kSmallSizes[below(int(std::size(kSmallSizes)))];
        iw = o.w;
        ih = o.h;
    }
    int aw = iw, ah = ih;
    if (chance(0.4)) {
        aw = nextPowerOfTwo(iw + below(3));
        ah = nextPowerOfTwo(ih + below(3));
        ++figures_.potInputs;
    }
    in.in.Make(iw, ih, aw, ah);
    in.framesLeftAtSize = 1 + below(5);
    ++in.sizesChosen;
    figures_.sizes[std::to_string(s.w) + "x" + std::to_string(s.h)]++;
}

float Soak::nastyValue(const ParamDesc& p) {
    const float inf = std::numeric_limits<float>::infinity();
    const float range = p.max - p.min;
    switch (below(16)) {
    case 0:
        ++figures_.nonFinite;
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        ++figures_.nonFinite;
        return chance(0.5) ? inf : -inf;
    case 2:
        ++figures_.huge;
        return chance(0.5) ? 1e30f : -1e30f;
    case 3:
        ++figures_.subnormal;
        return chance(0.5) ? 1e-40f : -1e-42f;
    case 4:
        ++figures_.negative;
        return -float(uniform() * 10.0);
    case 5:
        ++figures_.outOfRange;
        return p.max + float(uniform() * 10.0 * std::max(range, 1.0f));
    case 6:
        ++figures_.huge;
        return chance(0.5) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    case 7:
        if (p.type == FF_TYPE_OPTION) {
            ++figures_.pastOptions;
            const float past[] = {float(p.options), float(p.options) - 0.01f, 1e9f, -1.0f, -0.6f};
            return past[below(5)];
        }
        return p.min;
    case 8:
        return p.max;
    case 9:
        return -0.0f;
    default:
        if (p.type == FF_TYPE_OPTION) return float(below(int(std::max(p.options, 1u))));
        return p.min + float(uniform()) * range;
    }
}

void Soak::setRandomParameters(Instance& in) {
    const int count = chance(0.3) ? 1 + below(6) : 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t index = uint32_t(below(int(params_.size())));
        const ParamDesc& p = params_[index];
        const float value = nastyValue(p);
        ++figures_.paramSets;
        SetParameterStruct set{index, FFMixedFromFloat(value)};
        const host::HostTarget t = in.out.Target();
        const FFMixed before = call(FF_GET_PARAMETER, FFMixedFromUInt(index), in.id, t);
        const FFMixed answer = call(FF_SET_PARAMETER, FFMixedFromPointer(&set), in.id, t);
        const float stored =
            FFMixedToFloat(call(FF_GET_PARAMETER, FFMixedFromUInt(index), in.id, t));
        std::ostringstream what;
        what << "parameter " << index << " set to " << value;
        if (p.type == FF_TYPE_OPTION) {
            // Whatever does not name an option, non-finite values included, selects the first.
            const bool names = value >= 0.0f && std::floor(value) < float(p.options);
            if (answer.UIntValue != FF_SUCCESS) fail(what.str() + ": refused");
            if (!(stored == (names ? value : 0.0f)))
                fail(what.str() + ": reads back " + std::to_string(stored));
            continue;
        }
        if (!std::isfinite(value)) {
            if (answer.UIntValue != FF_FAIL) fail(what.str() + ": a non-finite value was taken");
            if (std::memcmp(&stored, &before, sizeof stored) != 0)
                fail(what.str() + ": a refused value changed the parameter");
            continue;
        }
        if (answer.UIntValue != FF_SUCCESS) fail(what.str() + ": refused");
        // A host reads back what it set.
        if (!(stored == value)) fail(what.str() + ": reads back " + std::to_string(stored));
    }
}

void Soak::advanceTime(Instance& in) {
    const double r = uniform();
    if (r < 0.06) {
        in.time -= uniform() * 5.0;
        ++figures_.timeBack;
    } else if (r < 0.12) {
        ++figures_.timeStill;
    } else if (r < 0.16) {
        in.time += (chance(0.5) ? 1.0 : -1.0) * 3600.0 * (1 + below(48));
        ++figures_.timeJump;
    } else {
        in.time += 1.0 / 60.0 + uniform() * 0.02;
    }
    double t = in.time;
    const host::HostTarget target = in.out.Target();
    call(FF_SET_TIME, FFMixedFromPointer(&t), in.id, target);
    if (chance(0.02)) {
        double bad = chance(0.5) ? std::numeric_limits<double>::quiet_NaN()
                                 : std::numeric_limits<double>::infinity();
        if (call(FF_SET_TIME, FFMixedFromPointer(&bad), in.id, target).UIntValue != FF_FAIL)
            fail("a non-finite host time was taken");
    }
    SetBeatinfoStruct beat{float(60 + below(120)), float(uniform())};
    if (chance(0.05)) beat = {-1e30f, 7.5f};
    call(FF_SET_BEATINFO, FFMixedFromPointer(&beat), in.id, target);
}

void Soak::frame(Instance& in) {
    // A new output size every few frames, told to the plugin by a resize call, or now and
    // then not told at all (a host drawing a preview of another size).
    if (--in.framesLeftAtSize <= 0) {
        chooseSize(in);
        glBindFramebuffer(GL_FRAMEBUFFER, in.out.fbo);
        glViewport(0, 0, in.out.w, in.out.h);
        if (chance(0.85)) {
            FFGLViewportStruct vp{0, 0, uint32_t(in.out.w), uint32_t(in.out.h)};
            if (call(FF_RESIZE, FFMixedFromPointer(&vp), in.id, in.out.Target()).UIntValue !=
                FF_SUCCESS)
                fail("FF_RESIZE failed");
            ++figures_.resizes;
        } else {
            ++figures_.unannounced;
        }
    }
    const bool bigFrame = big({in.out.w, in.out.h});
    const host::HostTarget target = in.out.Target();
    glBindFramebuffer(GL_FRAMEBUFFER, in.out.fbo);
    glViewport(0, 0, in.out.w, in.out.h);

    setRandomParameters(in);
    // Debris on big outputs costs seconds per frame on the software driver: the short run
    // keeps them plain.
    if (bigFrame && frames_ <= 1000) {
        SetParameterStruct off{material_, FFMixedFromFloat(0.0f)}; // "None"
        call(FF_SET_PARAMETER, FFMixedFromPointer(&off), in.id, target);
    }
    advanceTime(in);
    in.in.Upload(int(frame_));

    // The host framebuffer holds a known colour; a failed frame must leave it so.
    const float sentinel[4] = {0.25f, 0.5f, 0.125f, 0.75f};
    glClearColor(sentinel[0], sentinel[1], sentinel[2], sentinel[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);

    FFGLTextureStruct tex{uint32_t(in.in.w), uint32_t(in.in.h), uint32_t(in.in.allocW),
                          uint32_t(in.in.allocH), in.in.texture};
    FFGLTextureStruct* list[] = {&tex};
    ProcessOpenGLStruct process{1, list, in.out.fbo};
    bool expectFailure = false;
    if (chance(0.03)) {
        // No usable input: an empty list, a missing entry, a deleted texture, zero size.
        switch (below(4)) {
        case 0:
            process.numInputTextures = 0;
            break;
        case 1:
            list[0] = nullptr;
            break;
        case 2:
            tex.Handle = 999999;
            break;
        default:
            tex.Width = 0;
            break;
        }
        expectFailure = true;
    }
    const auto started = std::chrono::steady_clock::now();
    const FFMixed answer = call(FF_PROCESS_OPENGL, FFMixedFromPointer(&process), in.id, target);
    glFinish();
    figures_.frameSeconds[std::to_string(in.out.w) + "x" + std::to_string(in.out.h)] +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ++figures_.frames;
    const bool drawn = answer.UIntValue == FF_SUCCESS;
    if (expectFailure && drawn) fail("a frame without a usable input was drawn");
    if (!expectFailure && !drawn) fail("FF_PROCESS_OPENGL failed");
    drawn ? ++figures_.drawn : ++figures_.refusedFrames;

    std::vector<float> px(size_t(in.out.w) * in.out.h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, in.out.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, in.out.w, in.out.h, GL_RGBA, GL_FLOAT, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, in.out.fbo);
    for (size_t i = 0; i < px.size(); i += 4) {
        const float* p = &px[i];
        std::string bad;
        if (!drawn) {
            // Exact for float targets; the 8-bit target holds the nearest code.
            const float tol = in.out.format == GL_RGBA8 ? 1.0f / 255.0f : 1e-3f;
            for (int c = 0; c < 4; ++c)
                if (!(std::fabs(p[c] - sentinel[c]) <= tol)) bad = "the failed frame drew";
        } else {
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(p[c]) || p[c] < 0.0f || p[c] > 1.0f) bad = "out of [0,1]";
            if (bad.empty() && (p[0] > p[3] || p[1] > p[3] || p[2] > p[3])) bad = "rgb above alpha";
        }
        if (!bad.empty()) {
            const size_t pixel = i / 4;
            std::ostringstream s;
            s << bad << " at (" << pixel % in.out.w << ", " << pixel / in.out.w << "): " << p[0]
              << " " << p[1] << " " << p[2] << " " << p[3];
            fail(s.str());
            break;
        }
    }
}

void Soak::Run() {
    auto opened = host::Library::Open(hosttest::BuildPath(ORV_PLUGIN_PATH));
    ASSERT_TRUE(opened.ok()) << opened.error();
    library_ = std::move(*opened);
    plugMain_ = reinterpret_cast<FFPlugMainFn>(library_->Symbol("plugMain"));
    ASSERT_TRUE(plugMain_);

    auto context = host::GLContext::Create(4, 1);
    ASSERT_TRUE(context && fxgl::Load());
    const std::vector<int> before = fxtest::LiveGLObjectCounts();
    const host::HostTarget none;
    bind(none);

    ASSERT_EQ(call(FF_INITIALISE_V2, FFMixedFromUInt(0), nullptr, none).UIntValue, FF_SUCCESS);
    const uint32_t count = call(FF_GET_NUM_PARAMETERS, FFMixedFromUInt(0), nullptr, none).UIntValue;
    ASSERT_GT(count, 0u);
    ASSERT_LT(count, 1000u);
    for (uint32_t i = 0; i < count; ++i) {
        ParamDesc p;
        p.type = call(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(i), nullptr, none).UIntValue;
        GetRangeStruct range{i, {0, 1}};
        call(FF_GET_RANGE, FFMixedFromPointer(&range), nullptr, none);
        p.min = range.range.min;
        p.max = range.range.max;
        if (p.type == FF_TYPE_OPTION)
            p.options =
                call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(i), nullptr, none).UIntValue;
        params_.push_back(p);
        const FFMixed name = call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(i), nullptr, none);
        if (name.UIntValue != FF_FAIL && name.PointerValue &&
            std::strncmp(static_cast<const char*>(name.PointerValue), "Material", 9) == 0)
            material_ = i;
    }
    ASSERT_GT(material_, 0u) << "no parameter named Material";

    for (int i = 0; i < kInstances; ++i) {
        current_ = i;
        instantiate(instances_[i]);
    }
    while (frame_ < frames_ && failureCount_ < 200) {
        // The three instances in a different order every round.
        int order[kInstances] = {0, 1, 2};
        std::shuffle(order, order + kInstances, rng_);
        for (int k = 0; k < kInstances && frame_ < frames_; ++k) {
            current_ = order[k];
            Instance& in = instances_[current_];
            if (!in.id && !instantiate(in)) continue;
            // Now and then, and at least twice in every run.
            if (chance(0.015) || frame_ == 30 || frame_ == 75) {
                // GL clean-up mid-show and a fresh instance in its place.
                deinstantiate(in);
                ++figures_.reinstantiations;
                if (!instantiate(in)) continue;
            }
            frame(in);
            ++frame_;
            // Long runs say how far they are.
            if (frames_ > 1000 && frame_ % 500 == 0) {
                const double t =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started_)
                        .count();
                std::printf("soak: %ld of %ld frames, %.0f s, %.1f ms/frame, %ld failures\n",
                            frame_, frames_, t, 1000.0 * t / double(frame_), failureCount_);
                std::fflush(stdout);
            }
        }
        if (chance(0.003)) {
            // The host unloads the plugin's instances and its prototype, then starts again.
            for (int i = 0; i < kInstances; ++i) {
                current_ = i;
                deinstantiate(instances_[i]);
            }
            current_ = -1;
            bind(none);
            call(FF_DEINITIALISE, FFMixedFromUInt(0), nullptr, none);
            call(FF_INITIALISE_V2, FFMixedFromUInt(0), nullptr, none);
            ++figures_.reinitialisations;
        }
    }

    for (int i = 0; i < kInstances; ++i) {
        current_ = i;
        deinstantiate(instances_[i]);
    }
    current_ = -1;
    bind(none);
    call(FF_DEINITIALISE, FFMixedFromUInt(0), nullptr, none);
    for (Instance& in : instances_) {
        in.out.Release();
        in.in.Release();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::vector<int> after = fxtest::LiveGLObjectCounts();
    if (after != before) {
        std::ostringstream s;
        s << "live GL objects (textures, framebuffers, programs, shaders, buffers, vertex "
             "arrays, queries, renderbuffers, samplers) before:";
        for (int n : before) s << " " << n;
        s << ", after:";
        for (int n : after) s << " " << n;
        fail(s.str());
    }
}

TEST(Soak, ThreeInstancesThroughHostileHostCallsStayValidAndLeakNothing) {
#ifdef _WIN32
    _putenv_s("FX_DEMO_CLOCK", "1");
#else
    setenv("FX_DEMO_CLOCK", "1", 1);
#endif
    const uint64_t seed = envNumber("FX_SOAK_SEED", 20261213);
    const long frames = long(envNumber("FX_SOAK_FRAMES", kShortRunFrames));
    const auto start = std::chrono::steady_clock::now();
    Soak soak(seed, frames);
    soak.Run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const Figures& f = soak.Stats();
    std::printf("soak: seed %llu, %ld frames (%ld drawn, %ld refused) in %.1f s (%.1f ms/frame), "
                "%ld plugMain calls\n",
                (unsigned long long)seed, f.frames, f.drawn, f.refusedFrames, seconds,
                f.frames ? 1000.0 * seconds / double(f.frames) : 0.0, f.calls);
    std::printf("soak: %ld parameter values (%ld non-finite, %ld +-1e30 or +-FLT_MAX, %ld "
                "negative, %ld subnormal, %ld past the range, %ld option indices past the list)\n",
                f.paramSets, f.nonFinite, f.huge, f.negative, f.subnormal, f.outOfRange,
                f.pastOptions);
    std::printf("soak: %ld resizes, %ld unannounced size changes, %ld power-of-two inputs, %ld "
                "re-instantiations, %ld re-initialisations; time back %ld, still %ld, jumps %ld\n",
                f.resizes, f.unannounced, f.potInputs, f.reinstantiations, f.reinitialisations,
                f.timeBack, f.timeStill, f.timeJump);
    std::string sizes;
    for (const auto& [name, n] : f.sizes) {
        const auto t = f.frameSeconds.find(name);
        char cost[64] = "";
        if (t != f.frameSeconds.end())
            std::snprintf(cost, sizeof cost, " (%.1f s drawing)", t->second);
        sizes += " " + name + ":" + std::to_string(n) + cost;
    }
    std::printf("soak: output sizes chosen%s\n", sizes.c_str());

    for (const std::string& failure : soak.Failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(soak.FailureCount(), 0) << "seed " << seed << " (rerun with FX_SOAK_SEED=" << seed
                                      << " FX_SOAK_FRAMES=" << frames << ")";
    EXPECT_EQ(f.frames, frames) << "seed " << seed;
}

} // namespace
