// The check context a worker runs in, and the table of checks in report order.
#include "check/Checks.h"

#include "render/Subject.h"
#include "check/PixelAudit.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace check {

// The names are the ones written into the report; the trailing "?" covers a Verdict value outside
// the four cases, such as one cast from an integer.
const char* VerdictName(Verdict v) {
    switch (v) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Warn:
        return "WARN";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Skip:
        return "SKIP";
    }
    return "?";
}

// Times under one second are shown in milliseconds with one decimal, and longer ones in seconds
// with two: 0.0123 gives "12.3 ms" and 1.523 gives "1.52 s".
std::string Seconds(double s) {
    char buf[32];
    if (s < 1)
        std::snprintf(buf, sizeof buf, "%.1f ms", s * 1000);
    else
        std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

std::string Float(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// Only a count of exactly one takes the singular, so 0 gives "0 frames".
std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Cuts the text to at most `max` bytes and appends an ellipsis, so the result can be up to three
// bytes longer than `max`.
std::string Cut(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // Starts at the first byte that would be dropped; if that byte continues a multi-byte
    // character, the cut moves back to where that character begins.
    size_t end = max;
    // Not inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "\xE2\x80\xA6"; // …
}

std::string Registration(const host::PluginInfo& in) {
    return in.name + " (" + host::PluginTypeName(in.type) + ", ID " + in.id + ", FFGL " +
           std::to_string(in.apiMajor) + "." + std::to_string(in.apiMinor) + ")";
}

// Option parameters with listed options must match one option value exactly, with no tolerance;
// all other parameters are compared against min and max.
bool InRange(const host::ParamInfo& p, float value) {
    if (!std::isfinite(value)) return false;
    if (p.IsOption() && !p.options.empty()) {
        for (const auto& o : p.options)
            if (o.value == value) return true;
        return false;
    }
    // The slack grows with the width of the range: a 0 to 1 range allows 1e-5 either side, and a 0
    // to 1000 range allows 0.01.
    const float slack = 1e-5f * std::max(1.0f, std::fabs(p.max - p.min));
    return value >= p.min - slack && value <= p.max + slack;
}

// The epoch of steady_clock is arbitrary, so only differences between two calls mean anything.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The result depends only on `a` and `b`, so a sweep seeded from Settings::seed repeats exactly;
// the closing shift-and-multiply rounds spread every input bit across the whole result.
uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// A cause such as "5 output.defaults" gives causeKinds_ 5 and causeCheck_ "output.defaults";
// strtoul stops at the space, and a cause with no space leaves both empty.
Context::Context(Settings settings, Send send)
    : settings_(std::move(settings)), send_(std::move(send)) {
    // "kinds check" from an earlier worker.
    const auto space = settings_.cause.find(' ');
    if (space != std::string::npos) {
        causeKinds_ = unsigned(std::strtoul(settings_.cause.c_str(), nullptr, 10));
        causeCheck_ = settings_.cause.substr(space + 1);
    }
}

Context::~Context() {
    CloseHost();
}

host::Result<host::PluginHost*> Context::Host() {
    // The host is opened lazily, once per Context, and later calls reuse it until CloseHost.
    if (host_) return host_.get();
    host::HostOptions o;
    o.checks = host::Checks::Warn;
    o.floatOutput = true;
    o.hostName = "Orv fxrender check";
    // The callbacks capture their own copy of the send function, not `this`.
    Send send = send_;
    // Host log lines are routed by prefix: a "warning: " line becomes a violation and an
    // "exception: " line becomes a thrown message, each with its prefix removed; any other line is
    // passed on as a log.
    o.log = [send](const std::string& line) {
        const std::string warning = "warning: ";
        const std::string exception = "exception: ";
        if (line.compare(0, warning.size(), warning) == 0)
            send("violation", line.substr(warning.size()));
        else if (line.compare(0, exception.size(), exception) == 0)
            send("thrown", line.substr(exception.size()));
        else
            send("log", line);
    };
    // Each plugin call is announced by name before it runs and followed by an empty "back" when it
    // returns, so a call with no "back" is the one that crashed or hung.
    o.onCall = [send](uint32_t code, bool returned) {
        if (returned)
            send("back", "");
        else
            send("call", host::FunctionName(code));
    };
    auto opened = host::PluginHost::Open(settings_.plugin, o);
    if (!opened) return opened.status();
    host_ = std::move(*opened);
    // The report heading is sent only after a successful open.
    About(Registration(host_->Info()));
    return host_.get();
}

void Context::CloseHost() {
    if (!host_) return;
    // The step is announced before the reset, so a crash while de-instantiating or unloading is
    // placed there.
    Step("closing the plugin");
    host_.reset();
}

void Context::Step(const std::string& what) {
    send_("step", what);
}

void Context::About(const std::string& text) {
    send_("about", text);
}

// Clears all per-check state; a check that ended with hardening still on has it turned off here,
// which also resets what the host has reported.
void Context::Begin(const std::string& check) {
    check_ = check;
    part_ = 0;
    note_.clear();
    sameCause_.clear();
    if (hardening_) Hardening(false);
}

void Context::Hardening(bool on) {
    // What a hardening call showed first is shown again by the next conforming call that
    // repeats it, and judged as that call's.
    if (hardening_ && !on && host_) host_->ForgetReported();
    hardening_ = on;
    send_("hardening", on ? "1" : "0");
}

// part_ is incremented even when the part is skipped, so every part keeps the same number in every
// worker and the avoid list keeps pointing at the right part.
bool Context::Attempt(const std::string& what) {
    ++part_;
    // settings_.avoid: "name:2,5;other:1".
    const std::string key = check_ + ":";
    for (size_t at = 0; at < settings_.avoid.size();) {
        size_t end = settings_.avoid.find(';', at);
        if (end == std::string::npos) end = settings_.avoid.size();
        const std::string entry = settings_.avoid.substr(at, end - at);
        if (entry.compare(0, key.size(), key) == 0) {
            // Commas are added at both ends so the search matches whole numbers only: with
            // "name:2,15", part 5 searches ",5," in ",2,15," and is not skipped, while part 15 is.
            const std::string list = "," + entry.substr(key.size()) + ",";
            if (list.find("," + std::to_string(part_) + ",") != std::string::npos) return false;
        }
        at = end + 1;
    }
    // The part number is sent before its step, so a crash or hang can be tied to this part in the
    // next worker's avoid list.
    send_("part", std::to_string(part_));
    Step(what);
    return true;
}

// Only the first warning is kept; later ones are dropped until TakeNote.
void Context::Note(const std::string& warning) {
    if (note_.empty()) note_ = warning;
}

void Context::Findings(const std::vector<std::string>& all) {
    for (const auto& f : all) send_("finding", f);
}

std::string Context::TakeNote() {
    // The member is cleared after the move because a moved-from string has no guaranteed contents.
    std::string n = std::move(note_);
    note_.clear();
    return n;
}

void Context::SetCause(unsigned kinds) {
    causeKinds_ = kinds;
    causeCheck_ = check_;
    // The message uses the same "kinds check" form the constructor parses from Settings::cause, so
    // a later worker can be started with this cause.
    send_("cause", std::to_string(kinds) + " " + check_);
}

std::string Context::TakeSameCause() {
    std::string s = std::move(sameCause_);
    sameCause_.clear();
    return s;
}

std::string Context::judged(const PixelAudit& a, const std::string& what) {
    if (a.ok()) return "";
    const unsigned kinds = a.Kinds();
    // A finding counts as the known cause only when a cause is set, it comes from another check,
    // and every kind in the audit is already one of the cause's kinds: with cause kinds 0b0110,
    // kinds 0b0100 are absorbed, but 0b1100 is reported.
    if (causeKinds_ && check_ != causeCheck_ && (kinds & ~causeKinds_) == 0) {
        // Only the first absorbed finding of a check is described; later ones return "" silently.
        if (sameCause_.empty())
            sameCause_ = what + " shows what " + causeCheck_ + " reports (" + a.Describe() +
                         "), not counted again";
        return "";
    }
    return a.Describe();
}

std::string Context::Judge(const host::Frame& frame, const host::FloatImage& out,
                           const std::string& what) {
    const PixelAudit a = AuditPixels(out);
    if (a.ok()) return "";
    // Re-drawing needs a live host and at least one unwritten pixel; otherwise the audit is judged
    // as it stands.
    if (a.unwritten == 0 || !host_) return judged(a, what);
    // The frame from MakeFrame clears to kUnwrittenColour; the copy clears to transparent black
    // instead, to see whether the pixels the plugin skipped were the only problem.
    host::Frame black = frame;
    for (float& c : black.clear) c = 0;
    Step("the frame of " + what + " again over transparent black");
    auto again = host_->RenderFloat(black);
    // When the second render fails, the first audit is reported together with the render's error.
    if (!again) return a.Describe() + "; drawn again over transparent black: " + again.error();
    const PixelAudit b = AuditPixels(*again);
    // When the second audit is also bad, the first audit is reported only if the second is not
    // wholly explained by the known cause.
    if (!b.ok()) {
        const std::string bad = judged(b, what);
        return bad.empty() ? "" : a.Describe() + "; over transparent black: " + bad;
    }
    // Reached only when the frame is entirely valid over black, so the unwritten pixels are a
    // warning note, not a failure.
    Note("relies on the host clearing: " + what + " leaves " + std::to_string(a.unwritten) +
         " of " + std::to_string(a.pixels) +
         " pixels unwritten (valid over transparent black, as hosts clear)");
    return "";
}

std::string Context::JudgeDrawn(const host::FloatImage& out, const std::string& what) {
    const PixelAudit a = AuditPixels(out);
    if (a.ok()) return "";
    // Only a frame whose sole fault is unwritten pixels becomes a note; unwritten pixels mixed
    // with other faults are judged in full.
    if (a.Kinds() == PixelAudit::kUnwritten) {
        Note("relies on the host clearing: " + what + " leaves " + std::to_string(a.unwritten) +
             " of " + std::to_string(a.pixels) + " pixels unwritten");
        return "";
    }
    return judged(a, what);
}

// A width or height of zero or less means the size from the settings; the subject is rendered
// again only when the time or size changes from the cached one.
const host::Image& Context::Input(double time, int width, int height) {
    if (width <= 0) width = settings_.width;
    if (height <= 0) height = settings_.height;
    if (time != inputTime_ || input_.width != width || input_.height != height) {
        input_ = render::RenderSubject(width, height, time);
        inputTime_ = time;
    }
    return input_;
}

// The second picture is derived from Input at the same time and size, and is rebuilt when either
// changes.
const host::Image& Context::Second(double time, int width, int height) {
    const host::Image& first = Input(time, width, height);
    if (time != secondTime_ || second_.width != first.width || second_.height != first.height) {
        second_ = first;
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x) {
                // The source column is mirrored, so x = 0 reads the rightmost pixel of the row.
                const uint8_t* from = first.Pixel(first.width - 1 - x, y);
                uint8_t* to = second_.Pixel(x, y);
                // The channels are rotated, so new red is old blue, new green is old red and new
                // blue is old green; alpha is kept.
                to[0] = from[2];
                to[1] = from[0];
                to[2] = from[1];
                to[3] = from[3];
            }
        secondTime_ = time;
    }
    return second_;
}

host::Frame Context::MakeFrame(double time, int width, int height) {
    host::Frame f;
    f.time = time;
    f.bpm = 120;
    // At the fixed 120 bpm there are two beats per second; barPhase is the fraction of a four-beat
    // bar, so time 2.5 s gives 5 beats, 1.25 bars and a phase of 0.25.
    const double beats = time * 2.0;
    f.barPhase = float(beats / 4.0 - std::floor(beats / 4.0));
    for (int c = 0; c < 4; ++c) f.clear[c] = kUnwrittenColour[c];
    // The host is not opened here: with no open host, the frame has no inputs; a source takes
    // none, and a mixer takes a second one.
    if (host_ && host_->Info().type != FF_SOURCE) {
        // The pointers refer to the context's cached images, so a later Input or Second call with
        // another time or size changes what this frame shows.
        f.inputs = {&Input(time, width, height)};
        if (host_->Info().type == FF_MIXER) f.inputs.push_back(&Second(time, width, height));
    }
    return f;
}

host::Status Context::EnsureInstance() {
    auto h = Host();
    if (!h) return h.status();
    // A live instance is kept whatever size it was created at.
    if ((*h)->Instantiated()) return {};
    Step("instantiating at " + std::to_string(settings_.width) + "x" +
         std::to_string(settings_.height));
    return (*h)->Instantiate(settings_.width, settings_.height);
}

host::Status Context::SetDefaults() {
    auto h = Host();
    if (!h) return h.status();
    for (const auto& p : (*h)->Info().params) {
        // Buffer parameters are skipped; text parameters get their default text and all others
        // their default value.
        if (p.type == FF_TYPE_BUFFER) continue;
        Step("setting " + p.name + " to its default");
        const host::Status s = p.IsText() ? (*h)->SetParameterText(p.index, p.defaultText)
                                          : (*h)->SetParameter(p.index, p.defaultValue);
        // Stops at the first setting that fails, leaving the rest of the parameters as they were.
        if (!s) return s;
    }
    return {};
}

std::string Context::Events(const std::string& after) {
    auto h = Host();
    // Returns "" when no instance is live, though asking for the host may open it.
    if (!h || !(*h)->Instantiated()) return "";
    host::PluginHost& host = **h;
    const auto& params = host.Info().params;
    Step("FF_GET_PARAMETER_EVENTS after " + after);
    const host::EventRead r = host.ReadParameterEvents();
    if (!r.problem.empty()) return r.problem + " (after " + after + ")";
    if (r.events.empty()) return "";
    // The count covers every event read, including ones that fail below.
    eventsSeen_ += int(r.events.size());
    auto bad = [&](const std::string& what) {
        return "parameter events after " + after + ": " + what;
    };
    for (const auto& e : r.events) {
        // Checking stops at the first bad event, so only one problem per read is reported.
        if (e.index >= params.size())
            return bad("an event for parameter #" + std::to_string(e.index) + " of " +
                       std::to_string(params.size()));
        const host::ParamInfo& p = params[e.index];
        char flags[32];
        std::snprintf(flags, sizeof flags, "0x%llx", static_cast<unsigned long long>(e.flags));
        // Each event needs at least one flag, and only the four lowest bits are known: flags 0x10,
        // or 0, fail.
        if (e.flags == 0 || (e.flags & ~uint64_t(0xF)) != 0)
            return bad(p.name + " fired flags " + flags + " (known: 0x1 to 0x8)");
        if ((e.flags & host::kEventValue) && !p.IsText() && p.type != FF_TYPE_BUFFER) {
            Step("FF_GET_PARAMETER " + p.name + " after its value event");
            auto v = host.GetParameter(p.index);
            if (!v) return bad(p.name + " fired a value event, then " + v.error());
            if (!InRange(p, *v))
                return bad(p.name + " fired a value event and reads back as " + Float(*v) +
                           (p.IsOption() ? ", none of its options" : ", outside its range"));
        }
        if (e.flags & host::kEventDisplayName) {
            Step("FF_GET_PARAM_DISPLAY_NAME " + p.name + " after its display-name event");
            constexpr size_t kRoom = 255;
            // The buffer holds the 255 bytes the plugin is allowed, a terminator and 1024 zeroed
            // guard bytes, so a name written past the stated size lands in the guard bytes, where
            // the loop below finds it.
            std::vector<char> buffer(kRoom + 1 + 1024, '\0');
            GetStringStruct q{p.index, {buffer.data(), uint32_t(kRoom)}};
            if (host.Call(FF_GET_PARAM_DISPLAY_NAME, FFMixedFromPointer(&q), host.InstanceID())
                    .UIntValue == FF_FAIL)
                return bad(p.name + " fired a display-name event, then FF_GET_PARAM_DISPLAY_NAME "
                                    "answered FF_FAIL");
            for (size_t i = kRoom + 1; i < buffer.size(); ++i)
                if (buffer[i] != '\0')
                    return bad(p.name + "'s display name after its event runs past the host's " +
                               "buffer of " + std::to_string(kRoom));
        }
        if (e.flags & host::kEventVisibility) {
            Step("FF_GET_PARAMETER_VISIBILITY " + p.name + " after its visibility event");
            if (host.Call(FF_GET_PARAMETER_VISIBILITY, FFMixedFromUInt(p.index), nullptr)
                    .UIntValue == FF_FAIL)
                return bad(p.name + " fired a visibility event, then FF_GET_PARAMETER_VISIBILITY "
                                    "answered FF_FAIL");
        }
        if (e.flags & host::kEventOptionLabels) {
            Step("the option labels of " + p.name + " after its event");
            const FFMixed n =
                host.Call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(p.index), nullptr);
            // The element count must be from 1 to 1024; anything else, or a parameter that is not
            // an option, fails before any label is read.
            if (!p.IsOption() || n.UIntValue == FF_FAIL || n.UIntValue == 0 || n.UIntValue > 1024)
                return bad(p.name + " fired an option-label event, but has " +
                           (p.IsOption() ? "no options to read" : "no options (not an option)"));
            for (uint32_t k = 0; k < n.UIntValue; ++k) {
                GetParameterElementNameStruct which{p.index, k};
                const FFMixed label =
                    host.Call(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&which), nullptr);
                if (label.UIntValue == FF_FAIL || !label.PointerValue)
                    return bad(p.name + " fired an option-label event, then option " +
                               std::to_string(k) + " has no label");
            }
        }
    }
    // Read once, cleared: asking again at once finds none of them pending.
    Step("FF_GET_PARAMETER_EVENTS again after reading them");
    const host::EventRead again = host.ReadParameterEvents();
    if (!again.problem.empty()) return again.problem + " (asked again after " + after + ")";
    // Only indexes seen in the first read are compared, and only indexes that name a parameter.
    for (const auto& e : again.events)
        for (const auto& was : r.events)
            if (e.index == was.index && e.index < params.size())
                return bad(params[e.index].name + "'s event is still pending after it was read");
    return "";
}

// The instance is dropped first, so every run starts a new instance with the chosen input
// allocation.
host::Result<host::FloatImage> Context::RenderRun(int frames, bool potInputs) {
    auto h = Host();
    if (!h) return h.status();
    host::PluginHost& host = **h;
    (void)host.Deinstantiate();
    host.SetInputAllocation(potInputs ? host::InputAllocation::PowerOfTwo
                                      : host::InputAllocation::Exact);
    // With zero or fewer frames, the result is this "no frames" error.
    host::Result<host::FloatImage> last = host::Result<host::FloatImage>::Error("no frames");
    if (host::Status s = EnsureInstance(); !s) return s;
    for (int i = 0; i < frames; ++i) {
        Step("frame " + std::to_string(i) + (potInputs ? " with power-of-two inputs" : ""));
        // Frames are 1/30 s apart starting at time 0; the loop stops at the first failed render,
        // whose error becomes the result.
        last = host.RenderFloat(MakeFrame(i / 30.0));
        if (!last) break;
    }
    (void)host.Deinstantiate();
    // Exact allocation is restored after the run, so later checks are not affected by this one.
    host.SetInputAllocation(host::InputAllocation::Exact);
    return last;
}

const std::vector<CheckDef>& AllChecks() {
    // The table is built once, on the first call, and keeps the order in which the Add functions
    // append to it.
    static const std::vector<CheckDef> checks = [] {
        std::vector<CheckDef> c;
        AddLoadChecks(c);
        AddLifecycleChecks(c);
        c.push_back({"gl.errors", "", "glGetError after every call", nullptr});
        c.push_back({"gl.state", "", "the GL state contract after every call", nullptr});
        c.push_back({"gl.inputs", "", "the host's input textures after every call", nullptr});
        AddEntryStateCheck(c);
        AddOutputChecks(c);
        AddHostChecks(c);
        AddResourceChecks(c);
        return c;
    }();
    return checks;
}

// Linear search by exact name; the pointer it returns stays valid for the whole program, and an
// unknown name gives nullptr.
const CheckDef* FindCheck(const std::string& name) {
    for (const auto& c : AllChecks())
        if (name == c.name) return &c;
    return nullptr;
}

} // namespace check
