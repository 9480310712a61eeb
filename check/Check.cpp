// Run(): one worker process per group of checks (a fresh one after a crash or hang, for the
// checks still to run), the gl.* verdicts from what the host saw, and the report.
#include "check/Check.h"

#include "check/ChildProcess.h"
#include "check/Checks.h"
#include "check/Worker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace check {
namespace {

// One check's accumulated outcome; the default Skip stands for any check nothing recorded.
struct Entry {
    Verdict verdict = Verdict::Skip;
    std::string evidence;
    double seconds = 0;
    bool done = false;
    std::vector<std::string> findings; // every one, when the evidence names only the first
};

// A GL finding sent by a worker, with the check it happened in and whether a hardening call caused
// it.
struct Violation {
    std::string text, check;
    bool hardening = false;
};

// With a non-empty filter, a check matches its exact name or a dotted prefix: "host" selects
// "host.time" but not "hostile.x".
bool selected(const Options& o, const CheckDef& c) {
    if (o.only.empty()) return true;
    const std::string name = c.name;
    for (const auto& s : o.only) {
        const std::string prefix = s + ".";
        if (name == s || name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// Drives worker processes over groups of checks and collects their results, findings and GL
// violations. It carries crash and hang knowledge (avoided parts, lost verdicts, a hung frame, the
// cause) from one worker to the next.
class Runner {
public:
    Runner(const Settings& settings, std::string worker)
        : settings_(settings), worker_(std::move(worker)) {}

    std::map<std::string, Entry> results;
    std::vector<Violation> violations;
    std::string about;
    long calls = 0;

    // Each pass starts a fresh worker on the checks still unresolved. It ends when all are
    // recorded or when a worker neither recorded nor resolved any check.
    void RunGroup(const std::vector<std::string>& names) {
        std::vector<std::string> remaining = names;
        while (!remaining.empty()) {
            skipAfterHang(remaining);
            if (remaining.empty()) break;
            if (!runWorker(remaining)) {
                // The worker made no progress at all: nothing more will come of retrying.
                for (const auto& n : remaining)
                    record(n, Verdict::Fail, "the check worker " + lastEnding_, 0);
                remaining.clear();
            }
        }
    }

    void Record(const std::string& name, Verdict v, const std::string& evidence) {
        record(name, v, evidence, 0);
    }
    // Once each: a check run again in a fresh worker sends its findings again.
    void AddFinding(const std::string& name, const std::string& text) {
        // Creates the entry if needed, so findings can arrive before the check's result.
        auto& all = results[name].findings;
        if (std::find(all.begin(), all.end(), text) == all.end()) all.push_back(text);
    }

private:
    // A crash, hang or exception met during a check whose remaining parts still run; it is merged
    // into the check's final verdict.
    struct Lost {
        Verdict verdict;
        std::string text;
    };

    // Once a frame has hung, every check that needs one would only wait as long again.
    void skipAfterHang(std::vector<std::string>& remaining) {
        // hang_ is set only when FF_PROCESS_OPENGL timed out outside a hardening call.
        if (hang_.empty()) return;
        std::vector<std::string> keep;
        for (const auto& n : remaining) {
            const CheckDef* def = FindCheck(n);
            // Unknown names are kept and run as usual.
            if (def && def->draws)
                record(n, Verdict::Skip, "needs a frame, and " + hang_, 0);
            else
                keep.push_back(n);
        }
        remaining = keep;
    }

    // Records a verdict, merging in any Lost events for the check. Seconds add up over every
    // worker that ran part of the check.
    void record(const std::string& name, Verdict v, const std::string& evidence, double s) {
        Entry& r = results[name];
        r.verdict = v;
        r.evidence = evidence;
        // What crashed or hung on the way comes first; the worst verdict wins.
        auto lost = lost_.find(name);
        if (lost != lost_.end() && !lost->second.empty()) {
            std::string text;
            // Fail 3, Warn 2, Pass 1, Skip 0: the bool comparison converts to 1 or 0.
            auto rank = [](Verdict x) {
                return x == Verdict::Fail ? 3 : x == Verdict::Warn ? 2 : x == Verdict::Pass;
            };
            for (const auto& l : lost->second) {
                text += (text.empty() ? "" : "; ") + l.text;
                if (rank(l.verdict) > rank(r.verdict)) r.verdict = l.verdict;
            }
            // E.g. a lost "X crashed" with result evidence "ok" gives "X crashed; the rest: ok".
            r.evidence = text + (evidence.empty() ? "" : "; the rest: " + evidence);
        }
        r.seconds += s;
        r.done = true;
    }

    // Builds "name:part,part;name:part" for the remaining checks that have parts to avoid; checks
    // without any are left out.
    std::string avoidList(const std::vector<std::string>& remaining) const {
        std::string text;
        for (const auto& n : remaining) {
            auto it = avoid_.find(n);
            if (it == avoid_.end()) continue;
            text += (text.empty() ? "" : ";") + n + ":";
            bool first = true;
            for (int part : it->second) {
                text += (first ? "" : ",") + std::to_string(part);
                first = false;
            }
        }
        return text;
    }

    // One worker over `remaining`; false when it got nowhere.
    bool runWorker(std::vector<std::string>& remaining) {
        // A copy of the settings, so each worker gets the current avoid list and cause.
        Settings settings = settings_;
        settings.avoid = avoidList(remaining);
        settings.cause = cause_;
        auto child = ChildProcess::Start(worker_, WorkerArgs(settings, remaining));
        if (!child) {
            lastEnding_ = "could not start: " + child.error();
            return false;
        }
        // Progress is judged against this count at the end.
        const size_t before = remaining.size();
        std::string current, call, step, lastResult, line;
        bool inCall = false, timedOut = false, finished = false, hardening = false;
        int part = 0;
        // callCpu stays -1 until the first call, so busy_ is unknown when a timeout comes before
        // any call.
        double started = Now(), callCpu = -1;
        const double timeout = settings_.timeout;
        // Between plugin calls only the host works; give it the same time again and more.
        const double hostTime = 2 * timeout + 10;
        double deadline = Now() + hostTime;
        for (;;) {
            // Every call has its own deadline: what the plugin logs meanwhile does not move it.
            const auto r = (*child)->NextLine(&line, std::max(0.0, deadline - Now()));
            if (r == ChildProcess::Read::TimedOut) {
                timedOut = true;
                const double cpu = (*child)->CpuSeconds();
                // CPU seconds the worker used since the timed-out call began, or -1 when either
                // reading is missing.
                busy_ = callCpu >= 0 && cpu >= 0 ? cpu - callCpu : -1;
                (*child)->Kill();
                break;
            }
            if (r == ChildProcess::Read::Ended) break;
            const auto space = line.find(' ');
            const std::string kind = line.substr(0, space);
            const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
            // Any other line shows progress and restarts the current limit; log and call lines are
            // left out here: logs must not extend a call, and call sets its own limit below.
            if (kind != "log" && kind != "call") deadline = Now() + (inCall ? timeout : hostTime);
            if (kind == "call") {
                deadline = Now() + timeout;
                call = text;
                inCall = true;
                ++calls;
                callCpu = (*child)->CpuSeconds();
            } else if (kind == "back") {
                inCall = false;
                deadline = Now() + hostTime;
            } else if (kind == "step") {
                step = text;
            } else if (kind == "hardening") {
                hardening = text == "1";
            } else if (kind == "part") {
                part = std::atoi(text.c_str());
            } else if (kind == "check") {
                // A new check resets the per-check state, so a later crash is blamed on this check
                // and its parts.
                current = text;
                call.clear();
                step.clear();
                hardening = false;
                part = 0;
                started = Now();
            } else if (kind == "result") {
                // A result line is "name VERDICT evidence"; any verdict word not recognised counts
                // as Fail.
                const auto s1 = text.find(' ');
                const auto s2 = text.find(' ', s1 + 1);
                const std::string name = text.substr(0, s1);
                const std::string verdict = text.substr(s1 + 1, s2 - s1 - 1);
                const std::string evidence = s2 == std::string::npos ? "" : text.substr(s2 + 1);
                const Verdict v = verdict == "PASS"   ? Verdict::Pass
                                  : verdict == "WARN" ? Verdict::Warn
                                  : verdict == "SKIP" ? Verdict::Skip
                                                      : Verdict::Fail;
                // The time is measured from the check's "check" line.
                record(name, v, evidence, Now() - started);
                remaining.erase(std::remove(remaining.begin(), remaining.end(), name),
                                remaining.end());
                lastResult = name;
                current.clear();
            } else if (kind == "thrown") {
                // Severity by the call it escaped from, as for a crash.
                auto& lost = lost_[current.empty() ? lastResult : current];
                const Lost l{hardening ? Verdict::Warn : Verdict::Fail, text};
                if (std::none_of(lost.begin(), lost.end(),
                                 [&](const Lost& x) { return x.text == l.text; }))
                    lost.push_back(l);
            } else if (kind == "finding") {
                AddFinding(current.empty() ? lastResult : current, text);
            } else if (kind == "cause") {
                cause_ = text;
            } else if (kind == "violation") {
                violations.push_back({text, current.empty() ? lastResult : current, hardening});
            } else if (kind == "about") {
                about = text;
            } else if (kind == "done") {
                finished = true;
            }
        }
        bool crashed = false;
        lastEnding_ = (*child)->Wait(&crashed);
        // Only a worker that reported done and did not time out counts as a clean finish; any
        // other ending is blamed below.
        if (finished && !timedOut) return true;
        const std::string what = timedOut ? timeoutText(inCall, call, step)
                                          : "the plugin " + lastEnding_ + where(inCall, call, step);
        const Verdict severity = hardening ? Verdict::Warn : Verdict::Fail;
        // A hung frame outside a hardening call marks every later drawing check for skipping,
        // rather than retrying this one.
        const bool frameHung =
            timedOut && !hardening && call == "FF_PROCESS_OPENGL" && !current.empty();
        if (frameHung) hang_ = "FF_PROCESS_OPENGL did not return in " + current;
        if (!current.empty()) {
            auto& avoided = avoid_[current];
            // The first break in a given part is recorded as lost and the part is avoided.
            // Returning true with the check still remaining runs it again in a new worker; a
            // second break in the same part records the check.
            if (part > 0 && !avoided.count(part) && !frameHung) {
                // The rest of this check goes on in the next worker, past the part that broke.
                avoided.insert(part);
                lost_[current].push_back({severity, what});
                return true;
            }
            // No part to skip past, or the part already failed once: the check ends here with the
            // failure.
            record(current, severity, what, Now() - started);
            remaining.erase(std::remove(remaining.begin(), remaining.end(), current),
                            remaining.end());
            return true;
        }
        // No check was running, and all had reported: the failure happened while closing the
        // plugin.
        if (!lastResult.empty() && remaining.empty()) {
            // After the last check, while closing the plugin.
            record(lastResult, Verdict::Fail, what, 0);
            return true;
        }
        // With nothing current and checks still waiting, only results recorded by this worker
        // count as progress.
        return remaining.size() != before;
    }

    static std::string where(bool inCall, const std::string& call, const std::string& step) {
        std::string w = call.empty() ? "" : (inCall ? " in " : " after ") + call;
        if (!step.empty()) w += " (" + step + ")";
        return w;
    }

    // The same words for the same hang on every run: the call, the limit and the option.
    std::string timeoutText(bool inCall, const std::string& call, const std::string& step) const {
        // The limit is printed through Float so the wording matches on every run.
        const std::string limit = Float(float(settings_.timeout));
        if (!inCall)
            return "the host got no further within " + Float(float(2 * settings_.timeout + 10)) +
                   " s" + where(false, call, step) + " (--timeout " + limit + ")";
        std::string text = call + (step.empty() ? "" : " (" + step + ")") +
                           " did not return within " + limit + " s (--timeout " + limit + ")";
        // E.g. with a 30 s timeout, at least 7.5 s of CPU time while waiting counts as busy.
        if (busy_ >= 0.25 * settings_.timeout)
            text += ": still busy (" + Seconds(busy_) +
                    " of processor time meanwhile), so maybe only slow: raise --timeout to wait "
                    "longer";
        else if (busy_ >= 0)
            text += ": idle meanwhile, so it hangs";
        else
            text += ": raise --timeout if it is only slow";
        return text;
    }

    const Settings& settings_;
    std::string worker_;
    std::string lastEnding_;
    std::string hang_;
    std::string cause_; // what output.defaults found wrong, for later workers
    double busy_ = -1;
    std::map<std::string, std::set<int>> avoid_;
    std::map<std::string, std::vector<Lost>> lost_;
};

// The gl.* verdicts from the host's findings, in the order they were seen. What only
// hardening calls left behind (null pointers, values no host sends) is a WARN.
void judgeGL(Runner& run, const std::set<std::string>& wanted) {
    const char* contract = " broke the GL state contract: ";
    const char* input = " wrote into the host's input texture";
    std::vector<const Violation*> errors, state, inputs;
    std::set<std::string> seen;
    for (const auto& v : run.violations) {
        // Identical texts are counted once per hardening flag.
        if (!seen.insert(v.text + (v.hardening ? "1" : "0")).second) continue;
        if (v.text.find(input) != std::string::npos)
            inputs.push_back(&v);
        else
            (v.text.find(contract) != std::string::npos ? state : errors).push_back(&v);
    }
    // Records one gl.* check, only if it was selected. Skip when no plugin call was made, Pass
    // when nothing was found, otherwise a verdict from the first finding.
    auto verdict = [&](const char* name, std::vector<const Violation*> found,
                       const std::string& clean) {
        if (!wanted.count(name)) return;
        if (run.calls == 0) {
            run.Record(name, Verdict::Skip, "no plugin call was made");
            return;
        }
        if (found.empty()) {
            run.Record(name, Verdict::Pass, clean + " (" + std::to_string(run.calls) + " calls)");
            return;
        }
        // Host-visible findings first.
        std::stable_partition(found.begin(), found.end(),
                              [](const Violation* v) { return !v->hardening; });
        const Violation& first = *found.front();
        std::string text = first.text;
        // In the summary, the contract wording is replaced by "left the GL state changed".
        const auto at = text.find(contract);
        if (at != std::string::npos)
            text = text.substr(0, at) +
                   " left the GL state changed: " + text.substr(at + std::string(contract).size());
        text += " (first in " + first.check + (first.hardening ? ", a hardening call" : "") + ")";
        if (found.size() > 1)
            text += ", and " + Count(found.size() - 1, "other finding", "other findings") +
                    " (--verbose lists them)";
        // A hardening-only first finding means every finding was hardening, since host-visible
        // ones were moved to the front, so Warn.
        run.Record(name, first.hardening ? Verdict::Warn : Verdict::Fail, text);
        for (const Violation* v : found)
            run.AddFinding(name, v->text + " (in " + v->check +
                                     (v->hardening ? ", a hardening call" : "") + ")");
    };
    verdict("gl.errors", errors, "no GL error after any plugin call");
    verdict("gl.state", state, "every plugin call left the GL state as it found it");
    verdict("gl.inputs", inputs, "no plugin call changed the host's input textures");
}

} // namespace

size_t Report::Count(Verdict v) const {
    return size_t(std::count_if(checks.begin(), checks.end(),
                                [&](const CheckResult& c) { return c.verdict == v; }));
}

// Matches a check name, a group name, or a dotted prefix of a check name.
bool KnownCheck(const std::string& name) {
    for (const auto& c : AllChecks())
        if (name == c.name || name == c.group || std::string(c.name).rfind(name + ".", 0) == 0)
            return true;
    return false;
}

// Resolves the plugin path, selects the checks, runs their groups in order and skips groups that
// cannot work. It then judges gl.*, applies --strict and builds the report in plan order.
host::Result<Report> Run(const Options& options) {
    Report report;
    report.options = options;
    Options& o = report.options;
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(o.plugin, ec))
            return host::Result<Report>::Error("no plugin at " + o.plugin);
        // Workers may start elsewhere; they get the plugin by its full path.
        const auto absolute = std::filesystem::absolute(o.plugin, ec);
        if (!ec) o.plugin = absolute.string();
    }
    Settings settings;
    settings.plugin = o.plugin;
    settings.width = o.width;
    settings.height = o.height;
    settings.frames = o.frames;
    settings.seed = o.seed;
    settings.timeout = o.timeout;
    const double start = Now();

    std::vector<const CheckDef*> plan;
    std::set<std::string> wanted;
    for (const auto& c : AllChecks())
        if (selected(o, c)) {
            plan.push_back(&c);
            wanted.insert(c.name);
        }
    Runner run(settings, o.worker);
    std::vector<std::string> groups;
    // Groups keep their first-seen order; checks with an empty group are never run by a worker.
    for (const auto* c : plan)
        if (c->group[0] && std::find(groups.begin(), groups.end(), c->group) == groups.end())
            groups.push_back(c->group);
    auto failedCheck = [&](const char* name) {
        auto it = run.results.find(name);
        return it != run.results.end() && it->second.verdict == Verdict::Fail;
    };
    for (const auto& g : groups) {
        std::vector<std::string> names;
        for (const auto* c : plan)
            if (g == c->group) names.push_back(c->name);
        std::string skip;
        // Load and lifecycle run first in this order only as far as AllChecks lists them first;
        // later groups are skipped on their failure.
        if (g != "load" && (failedCheck("load.exports") || failedCheck("load.initialise")))
            skip = "the plugin does not load (load.initialise)";
        else if (g != "load" && g != "lifecycle" && failedCheck("lifecycle.instantiate"))
            skip = "no instance (lifecycle.instantiate)";
        if (!skip.empty()) {
            for (const auto& n : names) run.Record(n, Verdict::Skip, skip);
            continue;
        }
        run.RunGroup(names);
    }
    judgeGL(run, wanted);
    // Strict runs after judgeGL, so gl.* warnings also become failures.
    if (o.strict)
        for (auto& r : run.results)
            if (r.second.verdict == Verdict::Warn) {
                r.second.verdict = Verdict::Fail;
                r.second.evidence = "(a WARN, failed by --strict) " + r.second.evidence;
            }
    report.seconds = Now() - start;
    report.about = run.about;
    for (const auto* c : plan) {
        // operator[] gives checks never recorded a default Skip entry with empty evidence.
        Entry& r = run.results[c->name];
        report.checks.push_back({c->name, r.verdict, r.evidence, r.seconds, r.findings});
    }
    return report;
}

} // namespace check
