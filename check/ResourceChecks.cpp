// Resources and cost: GL objects left behind by instances that come and go, and what an
// instance and its frames cost at the check size.
#include "check/Checks.h"

#include "ffgl/gl/GL.h"

#include <algorithm>

namespace check {
namespace {

struct ObjectKind {
    const char* name;
    GLboolean (*is)(GLuint);
};

// Every kind of GL object a 4.1 plugin can make (programs and shaders share names).
GLboolean isTexture(GLuint n) {
    return glIsTexture(n);
}
GLboolean isBuffer(GLuint n) {
    return glIsBuffer(n);
}
GLboolean isFramebuffer(GLuint n) {
    return glIsFramebuffer(n);
}
GLboolean isRenderbuffer(GLuint n) {
    return glIsRenderbuffer(n);
}
GLboolean isVertexArray(GLuint n) {
    return glIsVertexArray(n);
}
GLboolean isProgram(GLuint n) {
    return glIsProgram(n);
}
GLboolean isShader(GLuint n) {
    return glIsShader(n);
}
GLboolean isQuery(GLuint n) {
    return glIsQuery(n);
}
GLboolean isSampler(GLuint n) {
    return glIsSampler(n);
}
const ObjectKind kKinds[] = {
    {"textures", isTexture},
    {"buffers", isBuffer},
    {"framebuffers", isFramebuffer},
    {"renderbuffers", isRenderbuffer},
    {"vertex arrays", isVertexArray},
    {"programs", isProgram},
    {"shaders", isShader},
    {"queries", isQuery},
    {"samplers", isSampler},
};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

} // namespace

// Live objects of each kind in the current context. GL has no list of them, so names are
// probed until a long run of unused ones.
std::vector<size_t> CountObjects() {
    std::vector<size_t> counts(kKindCount, 0);
    for (size_t k = 0; k < kKindCount; ++k) {
        GLuint lastHit = 0;
        for (GLuint name = 1; name < lastHit + 4096; ++name)
            if (kKinds[k].is(name)) {
                ++counts[k];
                lastHit = name;
            }
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    return counts;
}

std::string ObjectGrowth(const std::vector<size_t>& before, const std::vector<size_t>& after) {
    std::string grown;
    for (size_t k = 0; k < kKindCount && k < before.size() && k < after.size(); ++k)
        if (after[k] > before[k])
            grown += (grown.empty() ? "" : ", ") + std::string(kKinds[k].name) + " " +
                     std::to_string(before[k]) + " -> " + std::to_string(after[k]);
    return grown;
}

namespace {

std::string describe(const std::vector<size_t>& counts) {
    std::string text;
    for (size_t k = 0; k < kKindCount; ++k) {
        if (!counts[k]) continue;
        std::string kind = kKinds[k].name;
        if (counts[k] == 1) kind = kind == "queries" ? "query" : kind.substr(0, kind.size() - 1);
        text += (text.empty() ? "" : ", ") + std::to_string(counts[k]) + " " + kind;
    }
    return text.empty() ? "none" : text;
}

constexpr int kCycles = 50;

Outcome cycles(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    (void)host.Deinstantiate();
    // One cycle first: what the plugin keeps for the whole process (caches) is no leak.
    auto cycle = [&](int i, bool frame) -> host::Status {
        if (host::Status s = ctx.EnsureInstance(); !s) return s;
        if (frame) {
            ctx.Step("a frame in instance cycle " + std::to_string(i));
            if (auto out = host.RenderFloat(ctx.MakeFrame(i / 30.0)); !out) return out.status();
        }
        ctx.Step("FF_DEINSTANTIATE_GL in instance cycle " + std::to_string(i));
        return host.Deinstantiate();
    };
    if (host::Status s = cycle(0, true); !s) return Fail("the first cycle: " + s.error());
    ctx.Step("counting GL objects");
    const std::vector<size_t> before = CountObjects();
    for (int i = 1; i <= kCycles; ++i)
        // Every tenth cycle draws, so objects made on the first frame are counted too.
        if (host::Status s = cycle(i, i % 10 == 0); !s)
            return Fail("instance cycle " + std::to_string(i) + ": " + s.error());
    ctx.Step("counting GL objects");
    const std::vector<size_t> after = CountObjects();
    const std::string grown = ObjectGrowth(before, after);
    if (!grown.empty())
        return Fail(grown + " after " + std::to_string(kCycles) +
                    " instantiate/de-instantiate cycles: the plugin leaks GL objects");
    return Pass("GL objects unchanged over " + std::to_string(kCycles) +
                " instantiate/de-instantiate cycles (" + describe(after) +
                ", the host's own included)");
}

// Every event parameter pressed several times, as a performer does: what the plugin
// reports back through parameter events must be sound, and nothing may pile up per press or
// outlive the instance.
constexpr int kPresses = 5;

Outcome eventPresses(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    std::vector<const host::ParamInfo*> events;
    for (const auto& p : host.Info().params)
        if (p.type == FF_TYPE_EVENT) events.push_back(&p);
    if (events.empty()) return Skip("no event parameters");
    (void)host.Deinstantiate();
    int frame = 0;
    auto draw = [&](const std::string& what) -> std::string {
        ctx.Step("a frame " + what);
        if (auto out = host.RenderFloat(ctx.MakeFrame(frame++ / 30.0)); !out)
            return what + ": " + out.error();
        return ctx.Events("the frame " + what);
    };
    // Each event parameter pressed and let go `times` times, a frame after each.
    auto press = [&](int times) -> std::string {
        for (const host::ParamInfo* p : events)
            for (int i = 0; i < times; ++i)
                for (float v : {1.0f, 0.0f}) {
                    const std::string what = std::string(v > 0 ? "pressing " : "letting go of ") +
                                             p->name + " (" + std::to_string(i + 1) + ")";
                    ctx.Step("FF_SET_PARAMETER " + what);
                    if (host::Status s = host.SetParameter(p->index, v); !s)
                        return what + ": " + s.error();
                    if (std::string bad = ctx.Events(what); !bad.empty()) return bad;
                    if (std::string bad = draw("after " + what); !bad.empty()) return bad;
                }
        return "";
    };
    // One instance first: what the plugin keeps for the whole process is no leak.
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    if (std::string bad = press(1); !bad.empty()) return Fail(bad);
    (void)host.Deinstantiate();
    ctx.Step("counting GL objects");
    const std::vector<size_t> without = CountObjects();
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    if (std::string bad = press(1); !bad.empty()) return Fail(bad);
    ctx.Step("counting GL objects");
    const std::vector<size_t> pressedOnce = CountObjects();
    if (std::string bad = press(kPresses); !bad.empty()) return Fail(bad);
    ctx.Step("counting GL objects");
    const std::vector<size_t> pressed = CountObjects();
    ctx.Step("FF_DEINSTANTIATE_GL after the presses");
    if (host::Status s = host.Deinstantiate(); !s) return Fail(s.error());
    ctx.Step("counting GL objects");
    const std::vector<size_t> gone = CountObjects();
    std::vector<std::string> names;
    for (const host::ParamInfo* p : events) names.push_back(p->name);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    if (const std::string grown = ObjectGrowth(pressedOnce, pressed); !grown.empty())
        return Fail(grown + " over " + std::to_string(kPresses) + " more presses of " + list +
                    ": the plugin makes GL objects on every press" +
                    (ObjectGrowth(without, gone).empty()
                         ? ""
                         : " and keeps them after FF_DEINSTANTIATE_GL"));
    if (const std::string grown = ObjectGrowth(without, gone); !grown.empty())
        return Fail(grown + " after an instance pressed " + list +
                    " and was de-instantiated: the plugin leaks GL objects");
    const int read = ctx.EventsSeen();
    return Pass(list + " pressed " + std::to_string(kPresses + 2) + " times over two instances, " +
                "a frame after each: no GL objects gained" +
                (read ? ", " + Count(size_t(read), "parameter event", "parameter events") +
                            " read back sound"
                      : std::string(", no parameter events")));
}

// Cost is measured in a worker of its own, so the first instance and frame of the process
// pay for what the plugin compiles once.
struct Costs {
    bool measured = false;
    std::string error;
    double instantiate = 0, firstFrame = 0, steady = 0;
    int steadyFrames = 0;
};

Costs& measure(Context& ctx) {
    static Costs c;
    if (c.measured) return c;
    c.measured = true;
    auto h = ctx.Host();
    if (!h) {
        c.error = h.error();
        return c;
    }
    host::PluginHost& host = **h;
    double t = Now();
    if (host::Status s = ctx.EnsureInstance(); !s) {
        c.error = s.error();
        return c;
    }
    c.instantiate = Now() - t;
    const host::Frame first = ctx.MakeFrame(0);
    ctx.Step("the first frame");
    t = Now();
    if (auto out = host.RenderFloat(first); !out) {
        c.error = out.error();
        return c;
    }
    c.firstFrame = Now() - t;
    std::vector<double> times;
    const int n = std::max(3, ctx.settings().frames);
    for (int i = 1; i <= n + 1; ++i) {
        const host::Frame f = ctx.MakeFrame(i / 30.0);
        ctx.Step("steady frame " + std::to_string(i));
        t = Now();
        if (auto out = host.RenderFloat(f); !out) {
            c.error = out.error();
            return c;
        }
        if (i > 1) times.push_back(Now() - t); // the second frame may still warm up
    }
    std::sort(times.begin(), times.end());
    c.steady = times[times.size() / 2];
    c.steadyFrames = int(times.size());
    (void)host.Deinstantiate();
    return c;
}

// The driver decides these figures, so they are reported, and only warned about when a host
// would stall for seconds.
constexpr double kStall = 5.0;

Outcome costInstantiate(Context& ctx) {
    const Costs& c = measure(ctx);
    if (!c.error.empty()) return Fail(c.error);
    const std::string text =
        "FF_INSTANTIATE_GL took " + Seconds(c.instantiate) + " (first in the process)";
    return c.instantiate > kStall ? Warn(text + ": a host stalls that long") : Pass(text);
}

Outcome costFirstFrame(Context& ctx) {
    const Costs& c = measure(ctx);
    if (!c.error.empty()) return Fail(c.error);
    const std::string text = "the first frame took " + Seconds(c.firstFrame);
    return c.firstFrame > kStall ? Warn(text + ": a host stalls that long") : Pass(text);
}

Outcome costSteady(Context& ctx) {
    const Costs& c = measure(ctx);
    if (!c.error.empty()) return Fail(c.error);
    return Pass(Seconds(c.steady) + " per frame at " + std::to_string(ctx.settings().width) + "x" +
                std::to_string(ctx.settings().height) + " (median of " +
                std::to_string(c.steadyFrames) + ", with a float read-back; this driver)");
}

} // namespace

void AddResourceChecks(std::vector<CheckDef>& c) {
    c.push_back({"resources.cycles", "resources", "GL objects over instance cycles", cycles});
    c.push_back({"resources.event-presses", "resources",
                 "event parameters pressed: events read back, GL objects", eventPresses});
    c.push_back({"cost.instantiate", "cost", "instantiate time", costInstantiate});
    c.push_back({"cost.first-frame", "cost", "first-frame time", costFirstFrame});
    c.push_back({"cost.steady-frame", "cost", "steady frame time", costSteady});
}

} // namespace check
