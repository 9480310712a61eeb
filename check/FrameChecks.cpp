// The instance life cycle, and the pictures it draws at the defaults and across every
// parameter's range.
#include "check/Checks.h"

#include "check/PixelAudit.h"

#include "host/GLContext.h"
#include "host/GLState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace check {
namespace {

// True only when the integer view of the answer equals FF_FAIL. A call that answers zero or a null
// pointer does not count as failed here, which is why callers that expect a pointer also test
// PointerValue.
bool failed(FFMixed m) {
    return m.UIntValue == FF_FAIL;
}

// Formats a size as the checker prints it; size(64, 32) gives "64x32".
std::string size(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Deinstantiates any instance left by an earlier check and ignores the answer, since there may be
// none. This makes EnsureInstance build a fresh one, so the time measured is a real
// FF_INSTANTIATE_GL and not a reused instance.
Outcome instantiate(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    (void)(*h)->Deinstantiate();
    const double start = Now();
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    const double took = Now() - start;
    return Pass("FF_INSTANTIATE_GL at " + size(ctx.settings().width, ctx.settings().height) +
                " answered an instance in " + Seconds(took));
}

// Draws settings().frames frames on the current instance with times i / 30, so frame 3 is asked at
// 0.1 seconds. It stops at the first frame the host cannot draw, and with zero frames it passes
// without drawing.
Outcome frames(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    const int n = ctx.settings().frames;
    for (int i = 0; i < n; ++i) {
        ctx.Step("frame " + std::to_string(i) + " at the defaults");
        auto out = (*h)->RenderFloat(ctx.MakeFrame(i / 30.0));
        if (!out) return Fail("frame " + std::to_string(i) + ": " + out.error());
    }
    return Pass(Count(size_t(n), "frame", "frames") + " drawn at the defaults");
}

Outcome resize(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    const int w = ctx.settings().width, hh = ctx.settings().height;
    // The half size is tried first and the full size second, so the instance ends at the size the
    // other checks expect. std::max keeps a side of 1 from halving to 0: 640x360 gives 320x180,
    // and 1x1 stays 1x1.
    const int sizes[][2] = {{std::max(1, w / 2), std::max(1, hh / 2)}, {w, hh}};
    // The frame counter runs across both sizes, so the second frame is asked at 1/30 second rather
    // than repeating time 0.
    int frame = 0;
    for (const auto& s : sizes) {
        ctx.Step("FF_RESIZE to " + size(s[0], s[1]));
        if (host::Status r = (*h)->Resize(s[0], s[1]); !r) return Fail(r.error());
        ctx.Step("a frame after FF_RESIZE to " + size(s[0], s[1]));
        auto out = (*h)->RenderFloat(ctx.MakeFrame(frame++ / 30.0));
        if (!out) return Fail("after FF_RESIZE to " + size(s[0], s[1]) + ": " + out.error());
    }
    return Pass("FF_RESIZE to " + size(sizes[0][0], sizes[0][1]) + " and back, a frame at each");
}

// A source has no inputs to take away, so only effects and mixers are asked. Both answers to the
// empty frame are accepted; what must hold is that the next frame, with its input back, still
// draws.
Outcome noInput(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    if ((*h)->Info().type == FF_SOURCE) return Skip("a source takes no input");
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    host::Frame f = ctx.MakeFrame(0.5);
    // Clearing the inputs alone is not enough: enforceMinInputs is turned off as well, so the host
    // lets the frame reach the plugin with fewer inputs than the plugin declared.
    f.inputs.clear();
    f.enforceMinInputs = false;
    ctx.Step("a frame with no input texture");
    auto empty = (*h)->RenderFloat(f);
    // The first answer is put into words before the second call, so that if the second frame fails
    // the message can still say how the plugin took the empty one.
    const std::string answer = empty ? "drew a frame" : "answered FF_FAIL";
    ctx.Step("a frame with its input again");
    auto again = (*h)->RenderFloat(ctx.MakeFrame(0.6));
    if (!again)
        return Fail("with no input the plugin " + answer +
                    ", then failed with its input: " + again.error());
    if (empty) {
        // Pixels left as the host had them are fine here; invalid ones are not.
        const PixelAudit a = AuditPixels(*empty);
        // Pixels that are not finite, out of range or above their alpha make a warning rather than
        // a failure, because the plugin was called outside its declared inputs.
        if (a.nonFinite + a.outOfRange + a.aboveAlpha > 0)
            return Warn("with no input the plugin drew " + a.Describe());
    }
    return Pass("with no input the plugin " + answer + ", then drew with its input again");
}

// Instance calls naming no instance, and live instances handed null pointers.
Outcome nullInstance(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    std::vector<std::string> answered;
    int asked = 0;
    ctx.Hardening(true);
    // Each bad call goes through ctx.Attempt first; when that declines, the call is neither made
    // nor counted in `asked`. Every call that does not answer FF_FAIL is recorded by name in
    // `answered`.
    auto ask = [&](uint32_t code, FFMixed input, void* instance, const std::string& what) {
        const std::string call = std::string(host::FunctionName(code)) + " " + what;
        if (!ctx.Attempt(call)) return;
        ++asked;
        if (!failed(host.Call(code, input, instance))) answered.push_back(call);
    };
    // The structures below point at well-formed data, so the missing instance is the only thing
    // wrong with the first eight calls.
    const std::string none = "with no instance";
    SetParameterStruct set{0, FFMixedFromFloat(0.5f)};
    double time = 1;
    FFGLViewportStruct viewport{0, 0, 64, 64};
    SetBeatinfoStruct beat{120, 0};
    ProcessOpenGLStruct process{0, nullptr, 0};
    ask(FF_PROCESS_OPENGL, FFMixedFromPointer(&process), nullptr, none);
    ask(FF_SET_PARAMETER, FFMixedFromPointer(&set), nullptr, none);
    ask(FF_GET_PARAMETER, FFMixedFromUInt(0), nullptr, none);
    ask(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(0), nullptr, none);
    ask(FF_SET_TIME, FFMixedFromPointer(&time), nullptr, none);
    ask(FF_SET_BEATINFO, FFMixedFromPointer(&beat), nullptr, none);
    ask(FF_RESIZE, FFMixedFromPointer(&viewport), nullptr, none);
    ask(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), nullptr, none);
    // The instance made by EnsureInstance takes the second group of calls: null pointers where a
    // structure is expected, and parameter index 0xFFFFFFFF.
    void* live = host.InstanceID();
    const std::string nullPointer = "with a null pointer";
    for (uint32_t code : {FF_PROCESS_OPENGL, FF_SET_PARAMETER, FF_SET_TIME, FF_SET_BEATINFO,
                          FF_RESIZE, FF_SET_HOSTINFO})
        ask(code, FFMixedFromPointer(nullptr), live, nullPointer);
    ask(FF_GET_PARAMETER, FFMixedFromUInt(0xFFFFFFFFu), live, "for parameter 4294967295");
    ask(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(0xFFFFFFFFu), live, "for parameter 4294967295");
    SetParameterStruct outOfRange{0xFFFFFFFFu, FFMixedFromFloat(0.5f)};
    ask(FF_SET_PARAMETER, FFMixedFromPointer(&outOfRange), live, "for parameter 4294967295");
    // `made` starts as FF_FAIL, so when the attempt is declined the code below treats the call as
    // refused and deinstantiates nothing.
    FFMixed made = FFMixedFromUInt(FF_FAIL);
    if (ctx.Attempt("FF_INSTANTIATE_GL with a null viewport")) {
        ++asked;
        made = host.Call(FF_INSTANTIATE_GL, FFMixedFromPointer(nullptr), nullptr);
    }
    // Only a non-FF_FAIL answer that also carries a pointer is treated as an instance. It is
    // deinstantiated at once so that it does not stay alive beside the instance under test.
    if (!failed(made) && made.PointerValue) {
        answered.push_back("FF_INSTANTIATE_GL with a null viewport");
        ctx.Step("FF_DEINSTANTIATE_GL of the instance made without a viewport");
        (void)host.Call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), made.PointerValue);
    }
    // A declined or failed redraw is only a warning. Those paths return before ctx.Findings, so
    // the list of calls answered is not recorded in that case.
    if (!ctx.Attempt("a frame after the bad calls"))
        return Warn("the instance was not drawn again after the bad calls");
    auto after = host.RenderFloat(ctx.MakeFrame(0.7));
    if (!after) return Warn("the instance no longer draws after the bad calls: " + after.error());
    ctx.Findings(answered);
    if (!answered.empty())
        return Warn(std::to_string(answered.size()) + " of " + std::to_string(asked) +
                    " impossible calls answered success, e.g. " + answered.front());
    return Pass(std::to_string(asked) + " calls without an instance or with null pointers all " +
                "answered FF_FAIL; the instance draws on");
}

// One display name as a host asks for it: a buffer of `room` characters with a terminator
// of the host's own after it, and guard bytes beyond that show a plugin writing past it.
struct DisplayName {
    // True when the call did not answer FF_FAIL, whatever it wrote into the buffer.
    bool answered = false;
    std::string text;
    size_t over = 0; // bytes written past the room (a terminator in the host's slot is fine)
};

// The buffer is laid out as `room` zeroed bytes for the name, one zeroed slot for the host's
// terminator at index `room`, then 512 guard bytes of 0xA5. With room 4 the buffer is 517 bytes:
// indexes 0 to 4 are zero and 5 to 516 are guard bytes.
DisplayName askDisplayName(host::PluginHost& host, uint32_t index, void* instance, size_t room) {
    constexpr char kGuard = char(0xA5);
    std::vector<char> buffer(room + 1 + 512, kGuard);
    std::fill(buffer.begin(), buffer.begin() + long(room) + 1, '\0');
    GetStringStruct q{index, {buffer.data(), uint32_t(room)}};
    DisplayName d;
    d.answered = !failed(host.Call(FF_GET_PARAM_DISPLAY_NAME, FFMixedFromPointer(&q), instance));
    // The text is read only up to the first zero inside the room, so a name that fills the room
    // without a terminator is cut at `room` characters.
    d.text.assign(buffer.data(), strnlen(buffer.data(), room));
    // A non-zero byte in the terminator slot counts as one byte past the room. For any guard byte
    // that changed at index i, `over` becomes i - room + 1. The loop keeps the furthest change, so
    // writing "Brightness" and its terminator into room 4 reaches index 10 and gives 7.
    if (buffer[room] != '\0') d.over = 1;
    for (size_t i = room + 1; i < buffer.size(); ++i)
        if (buffer[i] != kGuard) d.over = i - room + 1;
    return d;
}

// Hosts ask display names of the prototype while listing and of each instance they show;
// both must answer the same and stay inside the host's buffer.
Outcome displayNames(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    void* live = host.InstanceID();
    // kRoom is the generous buffer used for comparing names. kSmall is the tight one, which tests
    // that a long name is cut rather than written past the end.
    constexpr size_t kRoom = 255, kSmall = 4;
    std::vector<std::string> fails, warns;
    int own = 0, dynamic = 0;
    for (const auto& p : host.Info().params) {
        const std::string who = "#" + std::to_string(p.index) + " " + p.name;
        // of[0] is asked with a null instance (the prototype) and of[1] with the live instance.
        DisplayName of[2];
        // If either of the two asks is declined, the parameter is left out of every comparison and
        // count below.
        bool asked = true;
        for (int k = 0; k < 2; ++k) {
            const char* whose = k ? "the instance" : "the prototype";
            if (!ctx.Attempt("FF_GET_PARAM_DISPLAY_NAME " + std::to_string(p.index) + " of " +
                             whose)) {
                asked = false;
                continue;
            }
            of[k] = askDisplayName(host, p.index, k ? live : nullptr, kRoom);
        }
        if (!asked) continue;
        // One finding per parameter: what was written past the buffer is not a name to compare.
        if (of[0].over || of[1].over) {
            // The finding names whichever side wrote further past the buffer; when both wrote
            // equally far, the prototype is named.
            const bool inst = of[1].over > of[0].over;
            fails.push_back(who + ": " + (inst ? "the instance" : "the prototype") + " wrote " +
                            Count(inst ? of[1].over : of[0].over, "byte", "bytes") +
                            " past the host's buffer of " + std::to_string(kRoom));
            continue;
        }
        // None from the prototype and "" from an instance: names the instance sets as it
        // runs (dynamic display names), by design.
        if (!of[0].answered && of[1].answered && of[1].text.empty()) {
            ++dynamic;
        } else if (of[0].answered != of[1].answered || of[0].text != of[1].text) {
            auto shown = [](const DisplayName& d) {
                return d.answered ? "\"" + Cut(d.text, 40) + "\"" : std::string("none");
            };
            warns.push_back(who + ": the display name is " + shown(of[0]) +
                            " without an instance, " + shown(of[1]) + " from the instance");
        } else if (of[1].answered && of[1].text.empty()) {
            warns.push_back(who + " answers an empty display name");
        }
        // Counts instance names that differ from the parameter's own name for the summary. This
        // count is kept even for parameters that produced a warning above.
        if (of[1].answered && !of[1].text.empty() && of[1].text != p.name) ++own;
        // A host with less room: the name must be cut, not written past the end.
        ctx.Hardening(true);
        // Only an answered name longer than kSmall can overflow the tight buffer, so shorter names
        // skip the extra call. Hardening is turned on just for this ask and off again after it.
        if (of[1].answered && of[1].text.size() > kSmall &&
            ctx.Attempt("FF_GET_PARAM_DISPLAY_NAME " + std::to_string(p.index) + " into room for " +
                        std::to_string(kSmall) + " characters")) {
            const DisplayName small = askDisplayName(host, p.index, live, kSmall);
            if (small.over)
                warns.push_back(who + ": given room for " + std::to_string(kSmall) +
                                " characters, the instance wrote " +
                                Count(small.over, "byte", "bytes") + " past it");
        }
        ctx.Hardening(false);
    }
    // Built before the findings are known and used only when there are none.
    const std::string summary = Count(host.Info().params.size(), "parameter", "parameters") +
                                " asked without and with an instance, " + std::to_string(own) +
                                " with a display name of their own" +
                                (dynamic ? ", " + std::to_string(dynamic) +
                                               " set by the instance as it runs (none without "
                                               "one, \"\" from it)"
                                         : std::string());
    // The first few of a plugin that gets every parameter wrong the same way.
    auto first = [](std::vector<std::string> all) {
        const size_t n = all.size();
        if (n > 4) {
            all.resize(3);
            all.push_back("and " + std::to_string(n - 3) + " more");
        }
        std::string text = n > 1 ? std::to_string(n) + " problems: " : "";
        for (size_t i = 0; i < all.size(); ++i) text += (i ? "; " : "") + all[i];
        return text;
    };
    if (!fails.empty()) {
        // When anything failed, the warnings are appended after the failures, so all of them are
        // recorded as findings while the message leads with the failures.
        fails.insert(fails.end(), warns.begin(), warns.end());
        ctx.Findings(fails);
        return Fail(first(fails));
    }
    ctx.Findings(warns);
    if (!warns.empty()) return Warn(first(warns));
    return Pass(summary + ": the same answers, inside the host's buffer");
}

// Runs the full cycle on the loaded plugin. The instance is taken down before FF_DEINITIALISE, and
// a new one is made only after FF_INITIALISE_V2 and FF_GET_INFO have succeeded again.
Outcome reinitialise(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    ctx.Step("FF_DEINSTANTIATE_GL");
    if (host::Status s = host.Deinstantiate(); !s) return Fail(s.error());
    ctx.Step("FF_DEINITIALISE");
    if (failed(host.Call(FF_DEINITIALISE, FFMixedFromUInt(0), nullptr)))
        return Fail("FF_DEINITIALISE failed");
    ctx.Step("FF_INITIALISE_V2 again");
    if (failed(host.Call(FF_INITIALISE_V2, FFMixedFromUInt(0), nullptr)))
        return Fail("FF_INITIALISE_V2 failed after FF_DEINITIALISE");
    ctx.Step("FF_GET_INFO after initialising again");
    const FFMixed info = host.Call(FF_GET_INFO, FFMixedFromUInt(0), nullptr);
    // FF_GET_INFO must give a pointer to be useful, so a null answer fails just like FF_FAIL.
    if (failed(info) || !info.PointerValue)
        return Fail("FF_GET_INFO failed after initialising again");
    if (host::Status s = ctx.EnsureInstance(); !s)
        return Fail("after initialising again: " + s.error());
    ctx.Step("a frame after initialising again");
    auto out = host.RenderFloat(ctx.MakeFrame(0));
    if (!out) return Fail("after initialising again: " + out.error());
    ctx.Step("FF_DEINSTANTIATE_GL");
    // The check leaves no instance behind; the next check builds its own through EnsureInstance.
    if (host::Status s = host.Deinstantiate(); !s) return Fail(s.error());
    return Pass("de-instantiated, de-initialised, initialised again, drew a frame");
}

// Draws on a fresh instance, so what is judged is the picture at the defaults and not one left by
// earlier calls. ctx.Judge returns an empty string when a frame is acceptable.
Outcome defaults(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    (void)(*h)->Deinstantiate();
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    const int n = ctx.settings().frames;
    std::string each;
    for (int i = 0; i < n; ++i) {
        const std::string what = "frame " + std::to_string(i) + " at the defaults";
        ctx.Step(what);
        const host::Frame f = ctx.MakeFrame(i / 30.0);
        auto out = (*h)->RenderFloat(f);
        if (!out) return Fail("frame " + std::to_string(i) + ": " + out.error());
        if (const std::string bad = ctx.Judge(f, *out, what); !bad.empty()) {
            // Later checks name this instead of failing for it again.
            ctx.SetCause(AuditPixels(*out).Kinds());
            return Fail("frame " + std::to_string(i) + ": " + bad);
        }
        // The output holds four floats per pixel, so the count is the pixel count of the last
        // frame drawn: 640x360 gives 921600 floats and "230400".
        each = std::to_string(out->rgba.size() / 4);
    }
    (void)(*h)->Deinstantiate();
    return Pass(Count(size_t(n), "frame", "frames") + " of " + each +
                " pixels: all written, finite, valid premultiplied");
}

// Sweep frame k of `frames` for one parameter: its value, and the value as a host shows it.
float sweepValue(const host::ParamInfo& p, int k, int frames, uint32_t seed, std::string* shown) {
    // Each parameter is shifted by its own seeded offset and wrapped modulo `frames`, so over k =
    // 0 to frames - 1 it takes every step exactly once, in a rotated order. For example, if Mix
    // gave 5 with 8 frames, k = 0 would be step 5 and k = 3 would be step 0.
    const int step = int((uint32_t(k) + Mix(seed, p.index)) % uint32_t(frames));
    if (p.IsOption() && !p.options.empty()) {
        // Options are taken in a cycle by step, so a parameter with more options than frames is
        // not shown every option.
        const auto& o = p.options[size_t(step) % p.options.size()];
        *shown = o.label;
        return o.value;
    }
    if (p.IsSwitch()) {
        *shown = step % 2 ? "on" : "off";
        return float(step % 2);
    }
    // Values are evenly spaced with both ends included: with a range of 0 to 1 and 8 frames, step
    // 0 gives 0 and step 7 gives 1. std::max keeps a single frame from dividing by zero. Integer
    // parameters are rounded to whole values.
    float v = p.min + (p.max - p.min) * float(step) / float(std::max(1, frames - 1));
    if (p.type == FF_TYPE_INTEGER) v = std::round(v);
    *shown = Float(v);
    return v;
}

// Text and buffer parameters carry no value to sweep, so they are neither set nor read back.
bool sweepable(const host::ParamInfo& p) {
    return !p.IsText() && p.type != FF_TYPE_BUFFER;
}

// One value per frame for every parameter: evenly spaced over the range (every option,
// both switch states), each parameter starting at its own seeded offset so the frames mix
// the extremes of different parameters. Parameter events are read after every call that
// may raise them, and GL objects counted before the instance and after it is gone.
Outcome sweep(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    (void)host.Deinstantiate();
    const auto& params = host.Info().params;
    // The frame count is at least 8 and at least twice the configured frames. It is raised to the
    // largest option count and then capped at 32: a setting of 3 gives 8, a setting of 10 gives
    // 20, and a 40-option parameter still gets only 32.
    int frames = std::max(8, 2 * ctx.settings().frames);
    for (const auto& p : params)
        if (p.IsOption()) frames = std::max(frames, int(p.options.size()));
    frames = std::min(frames, 32);
    int swept = 0;
    for (const auto& p : params) swept += sweepable(p) ? 1 : 0;
    // The whole sweep on a fresh instance, de-instantiated after; what failed, or "".
    auto round = [&](bool judge) -> std::string {
        if (host::Status s = ctx.EnsureInstance(); !s) return s.error();
        for (int k = 0; k < frames; ++k) {
            const std::string frame = "sweep frame " + std::to_string(k);
            std::string settings;
            for (const auto& p : params) {
                if (!sweepable(p)) continue;
                std::string shown;
                const float v = sweepValue(p, k, frames, ctx.settings().seed, &shown);
                settings += (settings.empty() ? "" : ", ") + p.name + "=" + shown;
                ctx.Step(frame + ": " + p.name + "=" + shown);
                if (host::Status s = host.SetParameter(p.index, v); !s)
                    return frame + ": " + s.error();
                // A host shows what it reads back: the value must still be one it can show.
                ctx.Step("FF_GET_PARAMETER " + p.name + " after setting " + shown);
                // A read-back that fails is skipped. Only a value that arrives and lies outside
                // the range, or off the options, stops the round.
                if (auto back = host.GetParameter(p.index); back && !InRange(p, *back))
                    return p.name + " set to " + shown + " reads back as " + Float(*back) +
                           (p.IsOption() ? ", none of its options" : ", outside its range");
                // Parameter events are read after each set, so an event is tied to the parameter
                // and value that raised it.
                if (std::string bad = ctx.Events("setting " + p.name + " to " + shown);
                    !bad.empty())
                    return bad;
            }
            ctx.Step(frame + " (" + settings + ")");
            const host::Frame f = ctx.MakeFrame(k / 30.0);
            auto out = host.RenderFloat(f);
            if (!out) return frame + " (" + settings + "): " + out.error();
            // The pixels are judged only in the first round; the second round is there to count
            // objects.
            if (judge) {
                if (const std::string bad = ctx.Judge(f, *out, frame); !bad.empty())
                    return frame + ": " + bad + " with " + settings;
            }
            if (std::string bad = ctx.Events(frame); !bad.empty()) return bad;
            // Plugins may move their own values (randomise, follow an event) while drawing.
            for (const auto& p : params) {
                if (!sweepable(p)) continue;
                ctx.Step("FF_GET_PARAMETER " + p.name + " after " + frame);
                if (auto back = host.GetParameter(p.index); back && !InRange(p, *back))
                    return p.name + " reads back as " + Float(*back) + " after " + frame +
                           (p.IsOption() ? ", none of its options" : ", outside its range");
            }
        }
        ctx.Step("FF_DEINSTANTIATE_GL after the sweep");
        if (host::Status s = host.Deinstantiate(); !s) return s.error();
        return "";
    };
    // One frame at the defaults first, so the host's own inputs and what the plugin keeps for
    // the context from its first frame are there before counting.
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    ctx.Step("a frame at the defaults before the sweep");
    if (auto out = host.RenderFloat(ctx.MakeFrame(0)); !out) return Fail(out.error());
    (void)host.Deinstantiate();
    ctx.Step("counting GL objects");
    const std::vector<size_t> before = CountObjects();
    if (const std::string bad = round(true); !bad.empty()) return Fail(bad);
    ctx.Step("counting GL objects");
    const std::vector<size_t> after = CountObjects();
    std::string kept;
    if (const std::string grown = ObjectGrowth(before, after); !grown.empty()) {
        // Made once per context and kept (a cache), or left behind by every instance: a
        // second instance sweeping the same values tells them apart.
        if (const std::string bad = round(false); !bad.empty())
            return Fail("a second instance sweeping: " + bad);
        ctx.Step("counting GL objects");
        const std::vector<size_t> again = CountObjects();
        if (const std::string more = ObjectGrowth(after, again); !more.empty())
            return Fail(more + " after a second instance swept the same values and was " +
                        "de-instantiated: the plugin leaks GL objects as its parameters change");
        kept = "; kept once for the context: " + grown;
    }
    const int events = ctx.EventsSeen();
    return Pass(Count(size_t(frames), "frame", "frames") + " sweeping " +
                Count(size_t(swept), "parameter", "parameters") + " across their ranges (seed " +
                std::to_string(ctx.settings().seed) + "): all valid" +
                (events ? ", " + Count(size_t(events), "parameter event", "parameter events") +
                              " read back sound"
                        : std::string()) +
                ", no GL object left behind" + kept);
}

// A mixer mixes: changing either input must change the picture, at some setting. A blend
// control at one end rightly ignores an input, so the sweep's settings are tried in turn
// until each input has been seen to count.
Outcome mixerInputs(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    if (host.Info().type != FF_MIXER) return Skip("not a mixer");
    (void)host.Deinstantiate();
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    // One frame with the host's two different inputs. It is reused for every setting; only the
    // input under test is swapped out.
    const host::Frame both = ctx.MakeFrame(0.5);
    // Each input in turn swapped for a picture of its own with nothing in common.
    host::Image blank = *both.inputs[0];
    std::fill(blank.rgba.begin(), blank.rgba.end(), uint8_t(255));
    const auto& params = host.Info().params;
    constexpr int kSettings = 8;
    bool follows[2] = {false, false};
    std::string where[2];
    int tried = 0;
    // Setting 0 is the defaults; the rest are sweep frames.
    for (int k = 0; k <= kSettings && !(follows[0] && follows[1]); ++k) {
        std::string settings = "the defaults";
        if (k > 0) {
            settings.clear();
            for (const auto& p : params) {
                if (!sweepable(p)) continue;
                std::string shown;
                // Sweep frame k - 1 of kSettings is used so that the sweep steps start at 0. The
                // values build on one another across iterations, and a refused set is ignored.
                const float v = sweepValue(p, k - 1, kSettings, ctx.settings().seed, &shown);
                ctx.Step("FF_SET_PARAMETER " + p.name + " to " + shown);
                (void)host.SetParameter(p.index, v);
                settings += (settings.empty() ? "" : ", ") + p.name + "=" + shown;
            }
        }
        ++tried;
        ctx.Step("a frame with two different inputs at " + settings);
        // The reference is drawn again at each setting, because the parameters just changed.
        auto reference = host.RenderFloat(both);
        if (!reference) return Fail("with two different inputs: " + reference.error());
        for (size_t which = 0; which < 2; ++which) {
            if (follows[which]) continue;
            host::Frame f = both;
            f.inputs[which] = &blank;
            ctx.Step(std::string("a frame with the ") + (which ? "second" : "first") +
                     " input white at " + settings);
            auto out = host.RenderFloat(f);
            if (!out) return Fail(out.error());
            // This is the largest change in any channel of any pixel. A change below 1/255, about
            // 0.0039, counts as the input being ignored.
            float most = 0;
            for (size_t i = 0; i < out->rgba.size(); ++i)
                most = std::max(most, std::fabs(out->rgba[i] - reference->rgba[i]));
            if (most >= 1.0f / 255.0f) {
                follows[which] = true;
                where[which] = settings;
            }
        }
    }
    (void)host.Deinstantiate();
    // This names the ignored inputs, for example "first" or "first or the second".
    std::string ignored;
    for (size_t which = 0; which < 2; ++which)
        if (!follows[which])
            ignored +=
                std::string(ignored.empty() ? "" : " or the ") + (which ? "second" : "first");
    if (!ignored.empty())
        return Fail("the picture does not change when the " + ignored + " input does, at " +
                    Count(size_t(tried), "setting", "settings") +
                    " (the defaults and the sweep's): the mixer ignores an input");
    // The short message is used only when both inputs counted already at the defaults.
    if (where[0] == "the defaults" && where[1] == "the defaults")
        return Pass("two different inputs; the picture follows each of them");
    return Pass("two different inputs; the picture follows the first at " + Cut(where[0], 80) +
                ", the second at " + Cut(where[1], 80));
}

// The plugin called in the state a host that caches its bindings leaves: instantiated,
// drawn, resized, de-instantiated there. What it changes is a WARN naming the state (hosts
// that expect their bindings kept draw wrong after it); a frame it cannot draw there a FAIL.
Outcome entryState(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    // A first instance makes the host's context.
    if (host::Status s = ctx.EnsureInstance(); !s) return Fail(s.error());
    (void)host.Deinstantiate();
    // The entry state is built with the host's context current. SetEntryState hands the host a
    // pointer to this local, which must stay valid until SetEntryState(nullptr) below.
    host.Context()->MakeCurrent();
    host::EntryState state = host::MakeEntryState();
    host.SetEntryState(&state);
    const int w = ctx.settings().width, hh = ctx.settings().height;
    auto run = [&]() -> std::string {
        if (host::Status s = ctx.EnsureInstance(); !s) return s.error();
        // Defaults are set explicitly on the new instance, so the frames judged here do not depend
        // on values left by earlier checks.
        if (host::Status s = ctx.SetDefaults(); !s) return s.error();
        int frame = 0;
        auto draw = [&](const std::string& what) -> std::string {
            ctx.Step("a frame " + what + " in the host's own state");
            const host::Frame f = ctx.MakeFrame(frame++ / 30.0);
            auto out = host.RenderFloat(f);
            if (!out) return what + ": " + out.error();
            const std::string bad = ctx.Judge(f, *out, "the frame " + what);
            return bad.empty() ? "" : what + ": " + bad;
        };
        for (int i = 0; i < ctx.settings().frames; ++i)
            if (std::string bad = draw("at the defaults"); !bad.empty()) return bad;
        // Half the size at most, so the host's scissor box covers every frame.
        ctx.Step("FF_RESIZE in the host's own state");
        // The resize is checked by a frame at the new size and another after resizing back, all
        // while the host's own bindings are in place.
        if (host::Status s = host.Resize(std::max(1, w / 2), std::max(1, hh / 2)); !s)
            return s.error();
        if (std::string bad = draw("after FF_RESIZE"); !bad.empty()) return bad;
        if (host::Status s = host.Resize(w, hh); !s) return s.error();
        if (std::string bad = draw("after FF_RESIZE back"); !bad.empty()) return bad;
        ctx.Step("FF_DEINSTANTIATE_GL in the host's own state");
        if (host::Status s = host.Deinstantiate(); !s) return s.error();
        return "";
    };
    // The findings are collected before anything is torn down. The deinstantiate that follows
    // covers a run that stopped early with an instance still alive.
    const std::string bad = run();
    const std::vector<std::string> changed = host.EntryFindings();
    (void)host.Deinstantiate();
    // The state is detached from the host and the context made current again before the state is
    // released, because the host still holds a pointer to it until then.
    host.SetEntryState(nullptr);
    host.Context()->MakeCurrent();
    host::ReleaseEntryState(state);
    // A frame that could not be drawn outranks changed state: it fails, and the state findings are
    // not reported.
    if (!bad.empty()) return Fail("in the state a binding-caching host leaves: " + bad);
    if (!changed.empty()) {
        ctx.Findings(changed);
        std::string text = changed.front();
        // With three changed items the message reads: the first, then ", and 2 others (--verbose
        // lists them)".
        if (changed.size() > 1)
            text +=
                ", and " + Count(changed.size() - 1, "other", "others") + " (--verbose lists them)";
        return Warn(text + ": hosts that keep their own bindings draw wrong after it");
    }
    return Pass("called with a program, a vertex array with an element buffer, an array buffer, "
                "textures on units 0, 1 and 3, unit 3 active, blending, scissor test and "
                "alignment 1 left by the host: every call handed them back as it found them");
}

} // namespace

// Each entry gives a name, a group, a title and the function to run. The lifecycle checks are
// added in the order shown. Two entries pass false as a fifth value; the others leave it at its
// default.
void AddLifecycleChecks(std::vector<CheckDef>& c) {
    c.push_back({"lifecycle.instantiate", "lifecycle", "FF_INSTANTIATE_GL", instantiate, false});
    c.push_back({"lifecycle.frames", "lifecycle", "frames at the defaults", frames});
    c.push_back({"lifecycle.resize", "lifecycle", "FF_RESIZE", resize});
    c.push_back({"lifecycle.no-input", "lifecycle", "a frame without input", noInput});
    c.push_back(
        {"lifecycle.null-instance", "lifecycle", "no instance, null pointers", nullInstance});
    c.push_back({"lifecycle.display-names", "lifecycle", "display names of the instance",
                 displayNames, false});
    c.push_back(
        {"lifecycle.reinitialise", "lifecycle", "de-initialise, initialise again", reinitialise});
}

// The entry-state check belongs to the "lifecycle" group but is added by a function of its own.
void AddEntryStateCheck(std::vector<CheckDef>& c) {
    c.push_back({"gl.entry-state", "lifecycle", "called in the state a binding-caching host leaves",
                 entryState});
}

// The pixel checks are added in the order defaults, sweep, then mixer inputs.
void AddOutputChecks(std::vector<CheckDef>& c) {
    c.push_back({"output.defaults", "output", "pixels at the defaults", defaults});
    c.push_back({"output.sweep", "output", "pixels across every parameter's range", sweep});
    c.push_back({"output.mixer-inputs", "output", "a mixer follows both inputs", mixerInputs});
}

} // namespace check
