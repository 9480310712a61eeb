// What hosts do beyond the textbook call order: change the output size between frames, hand
// inputs in larger power-of-two textures, stop or rewind their clock, send parameter values
// that are not numbers, and run two instances of one plugin in one GL context.
#include "check/Checks.h"

#include "check/PixelAudit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace check {
namespace {

std::string size(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

struct Difference {
    float max = 0;
    size_t over = 0; // pixels differing by more than the tolerance in some channel
    size_t pixels = 0;
};

Difference compare(const host::FloatImage& a, const host::FloatImage& b, float tolerance) {
    Difference d;
    if (a.width != b.width || a.height != b.height) {
        d.max = std::numeric_limits<float>::infinity();
        return d;
    }
    d.pixels = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < d.pixels; ++i) {
        float worst = 0;
        for (int c = 0; c < 4; ++c) {
            const float x = a.rgba[i * 4 + size_t(c)], y = b.rgba[i * 4 + size_t(c)];
            const float diff = std::isfinite(x) && std::isfinite(y)
                                   ? std::fabs(x - y)
                                   : (x == y ? 0.0f : std::numeric_limits<float>::infinity());
            worst = std::max(worst, diff);
        }
        d.max = std::max(d.max, worst);
        if (worst > tolerance) ++d.over;
    }
    return d;
}

std::string percent(size_t n, size_t of) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f%%", of ? 100.0 * double(n) / double(of) : 0.0);
    return buf;
}

// Two runs that should agree may still differ when the plugin follows the wall clock or
// keeps state of its own; tell that apart from a real difference before blaming the plugin.
constexpr float kSameTolerance = 2.0f / 255.0f;

// How far two lone runs of the same setup (a fresh instance, the same host times and
// inputs) differ, measured once per worker with a pause between them, so a picture that
// follows the wall clock shows it. Every comparison of two runs is judged against it.
struct Noise {
    bool measured = false;
    std::string error;
    Difference d;
    // Rounding-sized noise widens the tolerance; beyond it a difference between two runs
    // says nothing about what is compared, so they are not compared.
    bool Comparable() const { return d.max < 16.0f / 255.0f; }
    float Tolerance(float wanted) const { return wanted + d.max; }
};

Noise& noise(Context& ctx) {
    static Noise n;
    if (n.measured) return n;
    n.measured = true;
    const int frames = ctx.settings().frames;
    auto first = ctx.RenderRun(frames, false);
    if (!first) {
        n.error = first.error();
        return n;
    }
    ctx.Step("waiting half a second of wall-clock time between two lone runs");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto second = ctx.RenderRun(frames, false);
    if (!second) {
        n.error = second.error();
        return n;
    }
    n.d = compare(*first, *second, kSameTolerance);
    return n;
}

// Sizes as hosts change them: announced with FF_RESIZE, and drawn without one (a preview at
// the host's own viewport), tiny and odd ones among them. Two rounds: what the first makes
// per size may be kept as a cache; what the second adds again is a leak.
Outcome sizeChurn(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    (void)host.Deinstantiate();
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    const int w = ctx.settings().width, hh = ctx.settings().height;
    struct Size {
        int w, h;
        bool announced;
    };
    const Size sizes[] = {
        {std::max(1, w / 2), std::max(1, hh / 2), true},
        {w * 2, hh * 2, true},
        {std::max(1, w * 3 / 4) | 1, std::max(1, hh * 2 / 3) | 1, true},
        {1, 1, true},
        {2, 1, true},
        {3, 2, true},
        {w, hh, true},
        {std::max(1, w / 3) | 1, std::max(1, hh / 3), false},
        {1, 1, false},
        {w + 7, hh + 3, false},
        {w, hh, false},
    };
    int frame = 0;
    std::string visited;
    std::vector<size_t> counts[3];
    for (int round = 0; round < 2; ++round) {
        ctx.Step("a frame at " + size(w, hh));
        if (auto out = host.RenderFloat(ctx.MakeFrame(frame++ / 30.0)); !out)
            return Fail(out.error());
        ctx.Step("counting GL objects");
        counts[round] = CountObjects();
        for (const auto& s : sizes) {
            const std::string to = size(s.w, s.h);
            const std::string how = s.announced ? "after FF_RESIZE to " + to
                                                : "at " + to + " without FF_RESIZE (a preview)";
            ctx.Step(s.announced ? "FF_RESIZE to " + to : "drawing at " + to + " unannounced");
            if (host::Status r = s.announced ? host.Resize(s.w, s.h) : host.DrawAt(s.w, s.h); !r)
                return Fail(how + ": " + r.error());
            ctx.Step("a frame " + how);
            const host::Frame f = ctx.MakeFrame(frame++ / 30.0);
            auto out = host.RenderFloat(f);
            if (!out)
                return Fail(how + ": " + out.error() +
                            (s.announced ? "" : "; hosts draw at sizes they never announce"));
            if (const std::string bad = ctx.Judge(f, *out, "the frame " + how); !bad.empty())
                return Fail(how + ": " + bad);
            if (round == 0)
                visited += (visited.empty() ? "" : ", ") + to + (s.announced ? "" : " (preview)");
        }
    }
    ctx.Step("counting GL objects");
    counts[2] = CountObjects();
    (void)host.Deinstantiate();
    if (const std::string grown = ObjectGrowth(counts[1], counts[2]); !grown.empty())
        return Fail(grown + " over a second round of the same sizes: the plugin leaks GL " +
                    "objects as the size changes");
    return Pass("one instance drawn at " + visited + " (input " + size(w, hh) +
                "), twice: every frame valid, no GL objects gained in the second round");
}

// The same host times and inputs must give the same picture: what else moves it (the wall
// clock, randomness, state shared across instances) a host that pauses or scrubs cannot stop.
Outcome repeatable(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    const Noise& n = noise(ctx);
    if (!n.error.empty()) return Fail("a lone run: " + n.error);
    const std::string runs = "two lone runs of " +
                             Count(size_t(ctx.settings().frames), "frame", "frames") +
                             " at the same host times, half a second apart";
    if (n.d.over == 0) return Pass(runs + ": the same picture, so it follows host time");
    return Warn(runs + ": " + std::to_string(n.d.over) + " pixels (" +
                percent(n.d.over, n.d.pixels) + ") differ, by up to " + Float(n.d.max) +
                ": the picture does not follow host time alone (the wall clock or randomness?), " +
                "so hosts that pause or scrub will not freeze it");
}

Outcome potInputs(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    if ((*h)->Info().type == FF_SOURCE) return Skip("a source takes no input");
    const int frames = ctx.settings().frames;
    auto exact = ctx.RenderRun(frames, false);
    if (!exact) return Fail("with exact-size inputs: " + exact.error());
    auto pot = ctx.RenderRun(frames, true);
    if (!pot) return Fail("with power-of-two inputs: " + pot.error());
    if (const std::string bad = ctx.JudgeDrawn(*pot, "the frame with power-of-two inputs");
        !bad.empty())
        return Fail("with power-of-two inputs: " + bad);
    const Noise& n = noise(ctx);
    const Difference d = compare(*exact, *pot, n.Tolerance(8.0f / 255.0f));
    const std::string inside = "inputs " + size(ctx.settings().width, ctx.settings().height) +
                               " inside " +
                               size(int(std::pow(2, std::ceil(std::log2(ctx.settings().width)))),
                                    int(std::pow(2, std::ceil(std::log2(ctx.settings().height)))));
    if (!n.Comparable())
        return Pass(inside + ": valid; not compared, as two lone runs already differ by up to " +
                    Float(n.d.max) + " (host.repeatable)");
    if (d.over == 0) return Pass(inside + ": the same picture as exact-size inputs");
    const std::string what = inside + ": " + std::to_string(d.over) + " pixels (" +
                             percent(d.over, d.pixels) +
                             ") differ from exact-size inputs by more than 8/255";
    if (d.over * 100 > d.pixels) return Fail(what + ": the plugin reads outside the picture");
    return Warn(what + ": the edges pick up the texture's padding");
}

Outcome time(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    (void)host.Deinstantiate();
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    const struct {
        double time;
        const char* what;
    } steps[] = {
        {0.0, "time 0"},
        {1 / 30.0, "time 1/30 s"},
        {1 / 30.0, "time standing at 1/30 s"},
        {0.0, "time jumping back to 0"},
        {10000.0, "time jumping forward to 10000 s"},
        {10000.0 + 1 / 30.0, "a step after 10000 s"},
    };
    for (const auto& s : steps) {
        ctx.Step(std::string("a frame at ") + s.what);
        const host::Frame f = ctx.MakeFrame(s.time);
        auto out = host.RenderFloat(f);
        if (!out) return Fail(std::string(s.what) + ": " + out.error());
        if (const std::string bad = ctx.Judge(f, *out, std::string("the frame at ") + s.what);
            !bad.empty())
            return Fail(std::string(s.what) + ": " + bad);
    }
    (void)host.Deinstantiate();
    return Pass("time standing, jumping back to 0 and forward to 10000 s: every frame valid");
}

struct Poison {
    const char* what;
    float (*value)(const host::ParamInfo&);
};
// NaN last, so the recovery that follows starts from the worst of them.
const Poison kPoisons[] = {
    {"far above the range",
     [](const host::ParamInfo& p) { return p.max + 1000.0f * std::max(1.0f, p.max - p.min); }},
    {"far below the range",
     [](const host::ParamInfo& p) { return p.min - 1000.0f * std::max(1.0f, p.max - p.min); }},
    {"+infinity", [](const host::ParamInfo&) { return std::numeric_limits<float>::infinity(); }},
    {"-infinity", [](const host::ParamInfo&) { return -std::numeric_limits<float>::infinity(); }},
    {"NaN", [](const host::ParamInfo&) { return std::numeric_limits<float>::quiet_NaN(); }},
};

bool sendable(const host::ParamInfo& p) {
    return !p.IsText() && p.type != FF_TYPE_BUFFER;
}

// Sends `poison` to one parameter of a fresh instance and audits a frame; "" when valid.
std::string poisonOne(Context& ctx, const Poison& poison, const host::ParamInfo& p) {
    host::PluginHost& host = **ctx.Host();
    (void)host.Deinstantiate();
    if (host::Status s = ctx.EnsureInstance(); !s) return s.error();
    ctx.Step(std::string("FF_SET_PARAMETER ") + p.name + " to " + poison.what);
    (void)host.SetParameter(p.index, poison.value(p));
    ctx.Step(std::string("a frame after ") + p.name + " was set to " + poison.what);
    auto out = host.RenderFloat(ctx.MakeFrame(0));
    (void)host.Deinstantiate();
    if (!out) return out.error();
    const PixelAudit a = AuditPixels(*out);
    return a.ok() ? "" : a.Describe();
}

// Names the parameter that breaks the picture on its own when sent `poison`.
Outcome blame(Context& ctx, const Poison& poison, const std::string& together) {
    for (const auto& p : (*ctx.Host())->Info().params) {
        if (!sendable(p)) continue;
        const std::string one = poisonOne(ctx, poison, p);
        if (!one.empty()) return Warn(p.name + " set to " + poison.what + ": " + one);
    }
    return Warn(std::string("every parameter set to ") + poison.what + ": " + together);
}

// No conforming host sends these values, so whatever they do is a WARN: hardening.
Outcome nonFinite(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    (void)host.Deinstantiate();
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    // A frame first, so what arrives next can reach the plugin's history.
    ctx.Step("a frame at the defaults");
    if (auto out = host.RenderFloat(ctx.MakeFrame(0)); !out) return Fail(out.error());
    ctx.Hardening(true);
    int frame = 1;
    for (const auto& poison : kPoisons) {
        for (const auto& p : host.Info().params) {
            if (!sendable(p)) continue;
            if (!ctx.Attempt(std::string("FF_SET_PARAMETER ") + p.name + " to " + poison.what))
                continue;
            // Refusing the value is as good as taming it, and a value the host sent itself
            // may read back as sent, so neither is judged.
            (void)host.SetParameter(p.index, poison.value(p));
        }
        if (!ctx.Attempt(std::string("a frame with every parameter set to ") + poison.what))
            continue;
        auto out = host.RenderFloat(ctx.MakeFrame(frame++ / 30.0));
        if (!out) return blame(ctx, poison, out.error());
        const PixelAudit a = AuditPixels(*out);
        if (!a.ok()) return blame(ctx, poison, a.Describe());
    }
    // The instance must recover: nothing poisoned may stay in its history.
    if (host::Status s = ctx.SetDefaults(); !s) return Warn(s.error());
    const int n = ctx.settings().frames;
    for (int i = 0; i < n; ++i) {
        if (!ctx.Attempt("frame " + std::to_string(i) + " back at the defaults after NaN"))
            continue;
        auto out = host.RenderFloat(ctx.MakeFrame(frame++ / 30.0));
        if (!out) return Warn("back at the defaults after NaN: " + out.error());
        const PixelAudit a = AuditPixels(*out);
        if (!a.ok())
            return Warn("frame " + std::to_string(i) +
                        " back at the defaults after NaN: " + a.Describe());
    }
    (void)host.Deinstantiate();
    return Pass("NaN, +-infinity and values 1000 ranges outside sent to every parameter: "
                "every frame valid, and valid again at the defaults");
}

Outcome twoInstances(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    const int n = ctx.settings().frames;
    // Before a second instance exists, so state the two might share cannot leak into the
    // reference; judged against how far two lone runs already differ.
    const Noise& noisy = noise(ctx);
    auto alone = ctx.RenderRun(n, false);
    if (!alone) return Fail("one instance alone: " + alone.error());
    const bool repeatable = noisy.error.empty() && noisy.Comparable();

    ctx.Step("counting GL objects");
    const std::vector<size_t> before = CountObjects();
    // A at its defaults, B with every parameter at the top of its range, frames interleaved.
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    void* a = host.SwapInstance(nullptr);
    ctx.Step("instantiating a second instance in the same context");
    if (host::Status s = host.Instantiate(ctx.settings().width, ctx.settings().height); !s) {
        host.SwapInstance(a);
        return Fail("the second instance: " + s.error());
    }
    void* b = host.InstanceID();
    auto finish = [&](Outcome o) {
        if (host.InstanceID() != b) host.SwapInstance(b);
        (void)host.Deinstantiate();
        host.SwapInstance(a);
        (void)host.Deinstantiate();
        return o;
    };
    for (const auto& p : host.Info().params) {
        if (!sendable(p)) continue;
        const float top = p.IsOption() && !p.options.empty() ? p.options.back().value : p.max;
        ctx.Step("FF_SET_PARAMETER " + p.name + " on the second instance");
        (void)host.SetParameter(p.index, top);
    }
    host::Result<host::FloatImage> lastA = host::Result<host::FloatImage>::Error("no frames");
    for (int i = 0; i < n; ++i) {
        host.SwapInstance(b);
        ctx.Step("frame " + std::to_string(i) + " of the second instance");
        auto outB = host.RenderFloat(ctx.MakeFrame(i / 30.0));
        if (!outB)
            return finish(
                Fail("second instance, frame " + std::to_string(i) + ": " + outB.error()));
        if (const std::string bad = ctx.JudgeDrawn(*outB, "the second instance's frame");
            !bad.empty())
            return finish(Fail("second instance: " + bad));
        host.SwapInstance(a);
        ctx.Step("frame " + std::to_string(i) + " of the first instance");
        lastA = host.RenderFloat(ctx.MakeFrame(i / 30.0));
        if (!lastA)
            return finish(Fail("first instance beside a second, frame " + std::to_string(i) + ": " +
                               lastA.error()));
    }
    // The second goes first; the first must not lose anything it shared.
    host.SwapInstance(b);
    ctx.Step("FF_DEINSTANTIATE_GL of the second instance");
    (void)host.Deinstantiate();
    host.SwapInstance(a);
    ctx.Step("a frame of the first instance after the second is gone");
    auto afterB = host.RenderFloat(ctx.MakeFrame(n / 30.0));
    (void)host.Deinstantiate();
    ctx.Step("counting GL objects");
    const std::vector<size_t> after = CountObjects();
    std::string kept;
    if (const std::string grown = ObjectGrowth(before, after); !grown.empty()) {
        // Made once per context and kept (a cache), or left behind by every instance: the
        // second instance coming and going again tells them apart.
        ctx.Step("instantiating the second instance again");
        if (host::Status s = host.Instantiate(ctx.settings().width, ctx.settings().height); !s)
            return Fail("the second instance again: " + s.error());
        for (const auto& p : host.Info().params) {
            if (!sendable(p)) continue;
            const float top = p.IsOption() && !p.options.empty() ? p.options.back().value : p.max;
            (void)host.SetParameter(p.index, top);
        }
        for (int i = 0; i < n; ++i) {
            ctx.Step("frame " + std::to_string(i) + " of the second instance, again");
            if (auto out = host.RenderFloat(ctx.MakeFrame(i / 30.0)); !out) {
                (void)host.Deinstantiate();
                return Fail("the second instance again, frame " + std::to_string(i) + ": " +
                            out.error());
            }
        }
        (void)host.Deinstantiate();
        ctx.Step("counting GL objects");
        if (const std::string more = ObjectGrowth(after, CountObjects()); !more.empty())
            return Fail(more + " after two instances were de-instantiated: the plugin leaks GL " +
                        "objects when a second instance comes and goes");
        kept = "; kept once for the context: " + grown;
    }
    if (!afterB) return Fail("the first instance after the second was deleted: " + afterB.error());
    if (const std::string bad =
            ctx.JudgeDrawn(*afterB, "the first instance's frame after the second was deleted");
        !bad.empty())
        return Fail("the first instance after the second was deleted: " + bad);

    if (!repeatable)
        return Pass("two instances drew valid frames; not compared, as two lone runs already "
                    "differ by up to " +
                    Float(noisy.d.max) + " (host.repeatable)" + kept);
    const Difference d = compare(*alone, *lastA, noisy.Tolerance(kSameTolerance));
    if (d.over == 0)
        return Pass("two instances in one context, one at the defaults, one at the top of " +
                    std::string("every range: each draws as if alone; deleting one leaves the "
                                "other drawing") +
                    kept);
    return Fail("the first instance draws differently beside a second: " + std::to_string(d.over) +
                " pixels (" + percent(d.over, d.pixels) +
                ") changed, so the instances share state");
}

} // namespace

void AddHostChecks(std::vector<CheckDef>& c) {
    c.push_back({"host.repeatable", "host", "two lone runs alike: the picture follows host time",
                 repeatable});
    c.push_back({"host.size-churn", "host", "the output size changing between frames", sizeChurn});
    c.push_back({"host.pot-inputs", "host", "inputs in larger power-of-two textures", potInputs});
    c.push_back({"host.time", "host", "host time standing, jumping back and forward", time});
    c.push_back(
        {"host.non-finite-params", "host", "NaN, infinity, out-of-range values", nonFinite});
    c.push_back({"host.two-instances", "host", "two instances in one context", twoInstances});
}

} // namespace check
