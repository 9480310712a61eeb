// The check context a worker runs in, and the table of checks in report order.
#include "render/check/Checks.h"

#include "render/Subject.h"
#include "render/check/PixelAudit.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <cmath>
#include <cstdio>

namespace render::check {

// Maps each verdict to the four-letter word the reports print; a value outside the four
// enumerators falls through the switch to "?".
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

// Times under one second print in milliseconds with one decimal, the rest in seconds with two:
// 0.0123 gives "12.3 ms", 2.5 gives "2.50 s".
std::string Seconds(double s) {
    char buf[32];
    if (s < 1)
        std::snprintf(buf, sizeof buf, "%.1f ms", s * 1000);
    else
        std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// %g prints the shortest of fixed or exponent form with six significant digits, so 0.5f prints
// "0.5" and 1e-6f prints "1e-06".
std::string Float(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// The singular is used only for exactly one, so zero takes the plural: Count(0, "frame", "frames")
// is "0 frames".
std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Keeps at most `max` bytes and adds an ellipsis. text[end] is the first byte dropped; while it is
// a UTF-8 continuation byte (top bits 10), the cut moves back so no character is split. For
// example, with "é" stored as two bytes and max 1, text[1] is a continuation byte, so end becomes
// 0 and only the ellipsis remains.
std::string Cut(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    // Not inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "\xE2\x80\xA6"; // …
}

// One line that names the plugin: its name, then its type, ID and FFGL API major.minor version in
// brackets.
std::string Registration(const host::PluginInfo& in) {
    return in.name + " (" + host::PluginTypeName(in.type) + ", ID " + in.id + ", FFGL " +
           std::to_string(in.apiMajor) + "." + std::to_string(in.apiMinor) + ")";
}

bool InRange(const host::ParamInfo& p, float value) {
    if (!std::isfinite(value)) return false;
    if (p.IsOption() && !p.options.empty()) {
        for (const auto& o : p.options)
            if (o.value == value) return true;
        return false;
    }
    const float slack = 1e-5f * std::max(1.0f, std::fabs(p.max - p.min));
    return value >= p.min - slack && value <= p.max + slack;
}

// Seconds on the steady clock. Only differences between two calls are meaningful, because the
// epoch is arbitrary.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Hashes two 32-bit values into one. Unsigned arithmetic wraps, so the multiplications are well
// defined, and the shift-xor-multiply rounds at the end spread every input bit across the result.
uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

Context::Context(Settings settings, Send send)
    : settings_(std::move(settings)), send_(std::move(send)) {}

// Unloads the plugin through CloseHost, so a "closing" step is still reported when the context
// goes away.
Context::~Context() {
    CloseHost();
}

// Opens the plugin on first use and caches it. A failed open leaves host_ empty, so the next call
// tries again. The log and call callbacks capture a copy of send_ rather than this. Log lines
// beginning "warning: " go out as violations with that prefix removed. Each plugin call sends
// "call" with its function name before it runs and "back" after it returns.
host::Result<host::PluginHost*> Context::Host() {
    if (host_) return host_.get();
    host::HostOptions o;
    o.checks = host::Checks::Warn;
    o.floatOutput = true;
    o.hostName = "Orv fxrender check";
    Send send = send_;
    o.log = [send](const std::string& line) {
        const std::string warning = "warning: ";
        if (line.compare(0, warning.size(), warning) == 0)
            send("violation", line.substr(warning.size()));
        else
            send("log", line);
    };
    o.onCall = [send](uint32_t code, bool returned) {
        if (returned)
            send("back", "");
        else
            send("call", host::FunctionName(code));
    };
    auto opened = host::PluginHost::Open(settings_.plugin, o);
    if (!opened) return opened.status();
    host_ = std::move(*opened);
    About(Registration(host_->Info()));
    return host_.get();
}

// Does nothing when no plugin is open, so calling it twice (explicitly and then from the
// destructor) is harmless.
void Context::CloseHost() {
    if (!host_) return;
    Step("closing the plugin");
    host_.reset();
}

void Context::Step(const std::string& what) {
    send_("step", what);
}

void Context::About(const std::string& text) {
    send_("about", text);
}

// Starts a new check. The part counter and the pending note restart, so Attempt numbers this
// check's parts from 1.
void Context::Begin(const std::string& check) {
    check_ = check;
    part_ = 0;
    note_.clear();
}

void Context::Hardening(bool on) {
    send_("hardening", on ? "1" : "0");
}

// Numbers each attempt and skips it if settings_.avoid lists that number for the current check.
// With check "load" and avoid "load:2,5;x:1", the second attempt builds ",2,5," and finds ",2,",
// so it returns false. The surrounding commas stop 2 matching inside 12. A skipped part still uses
// up its number, so numbering stays the same from run to run.
bool Context::Attempt(const std::string& what) {
    ++part_;
    // settings_.avoid: "name:2,5;other:1".
    const std::string key = check_ + ":";
    for (size_t at = 0; at < settings_.avoid.size();) {
        size_t end = settings_.avoid.find(';', at);
        if (end == std::string::npos) end = settings_.avoid.size();
        const std::string entry = settings_.avoid.substr(at, end - at);
        if (entry.compare(0, key.size(), key) == 0) {
            const std::string list = "," + entry.substr(key.size()) + ",";
            if (list.find("," + std::to_string(part_) + ",") != std::string::npos) return false;
        }
        at = end + 1;
    }
    send_("part", std::to_string(part_));
    Step(what);
    return true;
}

// Only the first warning of a check is kept; later ones are dropped until TakeNote empties it.
void Context::Note(const std::string& warning) {
    if (note_.empty()) note_ = warning;
}

std::string Context::TakeNote() {
    std::string n = std::move(note_);
    note_.clear();
    return n;
}

// Returns "" when the output is acceptable, otherwise a description of the problem. If pixels were
// left unwritten and a plugin is open, the frame is drawn again with a transparent black clear
// colour. If that second render passes, the unwritten pixels are only noted, since hosts clear to
// that colour, and the result is still "".
std::string Context::Judge(const host::Frame& frame, const host::FloatImage& out,
                           const std::string& what) {
    const PixelAudit a = AuditPixels(out);
    if (a.ok()) return "";
    if (a.unwritten == 0 || !host_) return a.Describe();
    host::Frame black = frame;
    for (float& c : black.clear) c = 0;
    Step("the frame of " + what + " again over transparent black");
    auto again = host_->RenderFloat(black);
    if (!again) return a.Describe() + "; drawn again over transparent black: " + again.error();
    const PixelAudit b = AuditPixels(*again);
    if (!b.ok()) return a.Describe() + "; over transparent black: " + b.Describe();
    Note("relies on the host clearing: " + what + " leaves " + std::to_string(a.unwritten) +
         " of " + std::to_string(a.pixels) +
         " pixels unwritten (valid over transparent black, as hosts clear)");
    return "";
}

// Caches one subject image, keyed by time and size. A width or height of zero or less means the
// settings' size. The returned reference changes whenever a later call asks for a different time
// or size.
const host::Image& Context::Input(double time, int width, int height) {
    if (width <= 0) width = settings_.width;
    if (height <= 0) height = settings_.height;
    if (time != inputTime_ || input_.width != width || input_.height != height) {
        input_ = RenderSubject(width, height, time);
        inputTime_ = time;
    }
    return input_;
}

// Builds the mixer's second input from the first: mirrored left to right, with channels rotated
// (out R = in B, G = in R, B = in G) and alpha kept. It is cached by time and size, like Input.
const host::Image& Context::Second(double time, int width, int height) {
    const host::Image& first = Input(time, width, height);
    if (time != secondTime_ || second_.width != first.width || second_.height != first.height) {
        second_ = first;
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x) {
                const uint8_t* from = first.Pixel(first.width - 1 - x, y);
                uint8_t* to = second_.Pixel(x, y);
                to[0] = from[2];
                to[1] = from[0];
                to[2] = from[1];
                to[3] = from[3];
            }
        secondTime_ = time;
    }
    return second_;
}

// At 120 bpm there are two beats per second, and barPhase is the fraction of a four-beat bar. At
// time 3.0 there are 6 beats, and 6/4 = 1.5 gives 0.5. The clear colour kUnwrittenColour marks
// pixels a plugin never writes. Sources get no inputs and mixers get two; the pointers refer to
// the cached images.
host::Frame Context::MakeFrame(double time, int width, int height) {
    host::Frame f;
    f.time = time;
    f.bpm = 120;
    const double beats = time * 2.0;
    f.barPhase = float(beats / 4.0 - std::floor(beats / 4.0));
    for (int c = 0; c < 4; ++c) f.clear[c] = kUnwrittenColour[c];
    if (host_ && host_->Info().type != FF_SOURCE) {
        f.inputs = {&Input(time, width, height)};
        if (host_->Info().type == FF_MIXER) f.inputs.push_back(&Second(time, width, height));
    }
    return f;
}

// Instantiates at the settings' size only when no instance exists yet.
host::Status Context::EnsureInstance() {
    auto h = Host();
    if (!h) return h.status();
    if ((*h)->Instantiated()) return {};
    Step("instantiating at " + std::to_string(settings_.width) + "x" +
         std::to_string(settings_.height));
    return (*h)->Instantiate(settings_.width, settings_.height);
}

// Skips buffer parameters and stops at the first parameter that fails to set.
host::Status Context::SetDefaults() {
    auto h = Host();
    if (!h) return h.status();
    for (const auto& p : (*h)->Info().params) {
        if (p.type == FF_TYPE_BUFFER) continue;
        Step("setting " + p.name + " to its default");
        const host::Status s = p.IsText() ? (*h)->SetParameterText(p.index, p.defaultText)
                                          : (*h)->SetParameter(p.index, p.defaultValue);
        if (!s) return s;
    }
    return {};
}

// Deinstantiates first so the chosen input allocation applies to a fresh instance. Frame i is
// rendered at time i/30 seconds. The result of the last frame, or the first error, is returned.
// With frames below 1 the result is the "no frames" error. Afterwards the instance is torn down
// and allocation is set back to Exact.
host::Result<host::FloatImage> Context::RenderRun(int frames, bool potInputs) {
    auto h = Host();
    if (!h) return h.status();
    host::PluginHost& host = **h;
    (void)host.Deinstantiate();
    host.SetInputAllocation(potInputs ? host::InputAllocation::PowerOfTwo
                                      : host::InputAllocation::Exact);
    host::Result<host::FloatImage> last = host::Result<host::FloatImage>::Error("no frames");
    if (host::Status s = EnsureInstance(); !s) return s;
    for (int i = 0; i < frames; ++i) {
        Step("frame " + std::to_string(i) + (potInputs ? " with power-of-two inputs" : ""));
        last = host.RenderFloat(MakeFrame(i / 30.0));
        if (!last) break;
    }
    (void)host.Deinstantiate();
    host.SetInputAllocation(host::InputAllocation::Exact);
    return last;
}

// Built once, on the first call, as a function-local static. The order of the vector is the report
// order. The two GL entries are added here with a null function pointer.
const std::vector<CheckDef>& AllChecks() {
    static const std::vector<CheckDef> checks = [] {
        std::vector<CheckDef> c;
        AddLoadChecks(c);
        AddLifecycleChecks(c);
        c.push_back({"gl.errors", "", "glGetError after every call", nullptr});
        c.push_back({"gl.state", "", "the GL state contract after every call", nullptr});
        AddOutputChecks(c);
        AddHostChecks(c);
        AddResourceChecks(c);
        return c;
    }();
    return checks;
}

// A linear search by name; nullptr when the name is unknown. The pointer stays valid because the
// static vector never changes after it is built.
const CheckDef* FindCheck(const std::string& name) {
    for (const auto& c : AllChecks())
        if (name == c.name) return &c;
    return nullptr;
}

} // namespace render::check
