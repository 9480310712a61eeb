// The named checks of the conformance report, and what each one runs in a worker process.
//
// A check is a function of a Context: it drives the plugin through the context's host (one
// per worker process, so programs the plugin caches per GL context are compiled once),
// announces what it is doing with Step() so a crash can be placed, and returns a verdict
// with one line of evidence. GL errors and state left changed are not judged by the check
// that happens to see them: the host reports them, and Run() (Check.cpp) turns them into the
// gl.* checks.
#pragma once

#include "check/Check.h"
#include "check/PixelAudit.h"
#include "host/PluginHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace check {

struct Outcome {
    Verdict verdict = Verdict::Pass;
    std::string evidence;
};
inline Outcome Pass(std::string e) {
    return {Verdict::Pass, std::move(e)};
}
inline Outcome Warn(std::string e) {
    return {Verdict::Warn, std::move(e)};
}
inline Outcome Fail(std::string e) {
    return {Verdict::Fail, std::move(e)};
}
inline Outcome Skip(std::string e) {
    return {Verdict::Skip, std::move(e)};
}

struct Settings {
    std::string plugin;
    int width = 320, height = 180;
    int frames = 3;
    uint32_t seed = 1;
    double timeout = 30; // seconds per plugin call
    // Parts of checks already seen to crash or hang, skipped when the check runs again in a
    // fresh worker: "name:2,5;other:1".
    std::string avoid;
    // What an earlier check found wrong with the picture at the defaults, so later checks
    // do not report it again: "kinds check" (PixelAudit::Kinds in decimal), or "".
    std::string cause;
};

// What a worker tells Run(): a kind and one line of text.
using Send = std::function<void(const char* kind, const std::string& text)>;

class Context {
public:
    Context(Settings settings, Send send);
    ~Context();
    const Settings& settings() const { return settings_; }

    // The worker's host, opened (and the plugin initialised) on first use.
    host::Result<host::PluginHost*> Host();
    // Closes the host: de-instantiates, de-initialises, unloads.
    void CloseHost();
    // Describes what the plugin is being asked to do, for the report of a crash or hang.
    void Step(const std::string& what);
    // The plugin as the report's heading names it.
    void About(const std::string& text);

    // Starts a check: numbers its parts from 1 again and forgets its notes.
    void Begin(const std::string& check);
    // Marks what follows as hardening (null pointers, impossible indexes, values no host
    // sends) or as what a conforming host does: a crash or hang in hardening is a WARN.
    void Hardening(bool on);
    // Starts the next independent part of a check (one call, one value); false when an
    // earlier worker crashed or hung in it, so the check goes on past it.
    bool Attempt(const std::string& what);
    // A WARN the check found on its way; a check that ends in PASS reports it instead.
    void Note(const std::string& warning);
    std::string TakeNote();
    // Every finding of a check whose evidence names only the first few (--json, --verbose).
    void Findings(const std::vector<std::string>& all);
    // "" when the frame is valid as a host shows it. Pixels left unwritten are drawn again
    // over transparent black: valid there, the frame relies on the host clearing (a Note);
    // otherwise the audit of both. A frame wrong only in ways the defaults already are (an
    // earlier check's finding) is not judged again: it is noted as the same cause.
    std::string Judge(const host::Frame& frame, const host::FloatImage& out,
                      const std::string& what);
    // The same for a frame whose instance is gone: unwritten pixels are a Note without
    // drawing again.
    std::string JudgeDrawn(const host::FloatImage& out, const std::string& what);
    // output.defaults found the picture at the defaults wrong in these ways (a WARN or FAIL
    // of its own); later checks name it instead of failing for it again.
    void SetCause(unsigned kinds);
    // "its frames also show ... (the cause output.defaults reports)" or "".
    std::string TakeSameCause();

    // The check input: the built-in subject at the check size (or another size).
    const host::Image& Input(double time, int width = 0, int height = 0);
    // A mixer's second input: another picture (the subject mirrored, colours turned).
    const host::Image& Second(double time, int width = 0, int height = 0);
    // A frame at `time` with the inputs the plugin takes, the unwritten colour as clear.
    host::Frame MakeFrame(double time, int width = 0, int height = 0);
    // Instantiates at the check size unless an instance is live.
    host::Status EnsureInstance();
    host::Status SetDefaults();

    // Reads the parameter events of the current instance as a host does after `after`, and
    // judges them like read-back values: a parameter that exists, a value it can show, a
    // display name, visibility and option labels that read back, nothing pending once read.
    // "" when they are sound (or the plugin fires none).
    std::string Events(const std::string& after);
    int EventsSeen() const { return eventsSeen_; }

    // A fresh instance at its defaults, `frames` frames from time 0 at 1/30 s steps, then
    // de-instantiated: the last frame.
    host::Result<host::FloatImage> RenderRun(int frames, bool potInputs);

private:
    Settings settings_;
    Send send_;
    std::unique_ptr<host::PluginHost> host_;
    host::Image input_, second_;
    double inputTime_ = -1, secondTime_ = -1;
    std::string check_, note_, sameCause_;
    int part_ = 0;
    bool hardening_ = false;
    int eventsSeen_ = 0;
    unsigned causeKinds_ = 0;
    std::string causeCheck_;
    // "" when `a` is only what the known cause explains (then noted), else its description.
    std::string judged(const PixelAudit& a, const std::string& what);
};

struct CheckDef {
    const char* name;  // "load.exports"
    const char* group; // checks of one group share a worker process
    const char* title; // what the check looks at
    std::function<Outcome(Context&)> run;
    bool draws = true; // needs FF_PROCESS_OPENGL to return
};

// In report order. Checks with a null run are judged by Run() itself.
const std::vector<CheckDef>& AllChecks();
const CheckDef* FindCheck(const std::string& name);

// Parts of the table, one per file.
void AddLoadChecks(std::vector<CheckDef>& checks);
void AddLifecycleChecks(std::vector<CheckDef>& checks);
void AddEntryStateCheck(std::vector<CheckDef>& checks);
void AddOutputChecks(std::vector<CheckDef>& checks);
void AddHostChecks(std::vector<CheckDef>& checks);
void AddResourceChecks(std::vector<CheckDef>& checks);

// Helpers shared by the check files.
std::string Seconds(double s);                                  // "12.3 ms", "1.52 s"
std::string Float(float v);                                     // "%g"
std::string Count(size_t n, const char* one, const char* many); // "1 frame", "3 frames"
std::string Cut(const std::string& text, size_t max);           // "a long descr…"
std::string Registration(const host::PluginInfo& info); // "Name (effect, ID ABCD, FFGL 2.1)"
// Live GL objects of each kind in the current context, and what grew between two counts
// ("textures 3 -> 5"; "" when nothing did).
std::vector<size_t> CountObjects();
std::string ObjectGrowth(const std::vector<size_t>& before, const std::vector<size_t>& after);
// A value a host can show for the parameter: finite, inside its range, one of its options.
bool InRange(const host::ParamInfo& p, float value);
double Now();                         // monotonic seconds
uint32_t Mix(uint32_t a, uint32_t b); // seeded hashing for sweeps

} // namespace check
