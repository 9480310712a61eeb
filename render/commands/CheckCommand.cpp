// fxrender check: a conformance report for any FFGL 2 effect or source plugin.
//
//   fxrender check build/MyEffect.so [--json] [--strict] [--verbose] [--size WxH]
//                  [--frames N] [--seed N] [--timeout S] [--only NAME,...]
//
// Every check runs the plugin in a worker copy of fxrender (found beside it, in
// CliIo::exeDir; the hidden command check-worker), so a crash or a call that never returns
// becomes a FAIL naming the call (a WARN in a hardening call), and the rest of that check
// goes on in a fresh worker past the call. Exit code 0 when no check FAILs (--strict: and
// none WARNs), 1 when one does, 2 for a usage error.
//
// The command: options, one worker process per group of checks (a fresh one after a
// crash or hang, for the checks still to run), the gl.* verdicts from what the host saw,
// and the report as text or JSON.
#include "render/commands/CommandLine.h"

#include "check/ChildProcess.h"
#include "check/Checks.h"
#include "check/Worker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace render::cli {
namespace {

using namespace check;

struct Options {
    Settings settings;
    bool json = false;
    bool strict = false;  // every WARN counts as a FAIL
    bool verbose = false; // every finding of every check, not only the first
    std::vector<std::string> only;
};

struct Entry {
    Verdict verdict = Verdict::Skip;
    std::string evidence;
    double seconds = 0;
    bool done = false;
    std::vector<std::string> findings; // every one, when the evidence names only the first
};

struct Violation {
    std::string text, check;
    bool hardening = false;
};

bool parseNumber(const std::string& text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s + ",") {
        if (c == ',') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return parts;
}

// Parses the options; "" on success, else the usage error.
std::string parse(const std::vector<std::string>& args, Options* o) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i], value;
        bool inlineValue = false;
        if (a.size() > 2 && a[0] == '-' && a[1] == '-' && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        }
        auto next = [&](std::string* v) {
            if (inlineValue) {
                *v = value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            *v = args[++i];
            return true;
        };
        std::string v;
        double d = 0;
        if (a == "--json") {
            o->json = true;
        } else if (a == "--strict") {
            o->strict = true;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else if (a == "--plugin") {
            if (!next(&v)) return "--plugin needs a value";
            o->settings.plugin = v;
        } else if (a == "--size") {
            if (!next(&v)) return "--size needs a value";
            const auto x = v.find_first_of("xX");
            double w = 0, h = 0;
            if (x == std::string::npos || !parseNumber(v.substr(0, x), 1, 4096, &w) ||
                !parseNumber(v.substr(x + 1), 1, 4096, &h) || w != std::floor(w) ||
                h != std::floor(h))
                return "--size " + v + ": expected WxH, e.g. 320x180 (1 to 4096 each)";
            o->settings.width = int(w);
            o->settings.height = int(h);
        } else if (a == "--frames") {
            if (!next(&v)) return "--frames needs a value";
            if (!parseNumber(v, 1, 1000, &d) || d != std::floor(d))
                return "--frames " + v + ": expected a whole number from 1 to 1000";
            o->settings.frames = int(d);
        } else if (a == "--seed") {
            if (!next(&v)) return "--seed needs a value";
            if (!parseNumber(v, 0, 4294967295.0, &d) || d != std::floor(d))
                return "--seed " + v + ": expected a whole number from 0 to 4294967295";
            o->settings.seed = uint32_t(d);
        } else if (a == "--timeout") {
            if (!next(&v)) return "--timeout needs a value";
            if (!parseNumber(v, 0.1, 3600, &d))
                return "--timeout " + v + ": expected seconds from 0.1 to 3600";
            o->settings.timeout = d;
        } else if (a == "--only") {
            if (!next(&v)) return "--only needs a value";
            for (const auto& name : splitList(v)) {
                bool known = false;
                for (const auto& c : AllChecks())
                    known = known || name == c.name || name == c.group ||
                            std::string(c.name).rfind(name + ".", 0) == 0;
                if (!known) return "--only " + name + ": no such check (fxrender check --help)";
                o->only.push_back(name);
            }
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option " + a + " for check";
        } else if (o->settings.plugin.empty()) {
            o->settings.plugin = a;
        } else {
            return "check takes one plugin (got " + o->settings.plugin + " and " + a + ")";
        }
        if (inlineValue && (a == "--json" || a == "--strict" || a == "--verbose"))
            return a + " takes no value";
    }
    return "";
}

bool selected(const Options& o, const CheckDef& c) {
    if (o.only.empty()) return true;
    const std::string name = c.name;
    for (const auto& s : o.only) {
        const std::string prefix = s + ".";
        if (name == s || name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

class Runner {
public:
    Runner(const Options& o, std::string worker) : o_(o), worker_(std::move(worker)) {}

    std::map<std::string, Entry> results;
    std::vector<Violation> violations;
    std::string about;
    long calls = 0;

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
        auto& all = results[name].findings;
        if (std::find(all.begin(), all.end(), text) == all.end()) all.push_back(text);
    }

private:
    struct Lost {
        Verdict verdict;
        std::string text;
    };

    // Once a frame has hung, every check that needs one would only wait as long again.
    void skipAfterHang(std::vector<std::string>& remaining) {
        if (hang_.empty()) return;
        std::vector<std::string> keep;
        for (const auto& n : remaining) {
            const CheckDef* def = FindCheck(n);
            if (def && def->draws)
                record(n, Verdict::Skip, "needs a frame, and " + hang_, 0);
            else
                keep.push_back(n);
        }
        remaining = keep;
    }

    void record(const std::string& name, Verdict v, const std::string& evidence, double s) {
        Entry& r = results[name];
        r.verdict = v;
        r.evidence = evidence;
        // What crashed or hung on the way comes first; the worst verdict wins.
        auto lost = lost_.find(name);
        if (lost != lost_.end() && !lost->second.empty()) {
            std::string text;
            auto rank = [](Verdict x) {
                return x == Verdict::Fail ? 3 : x == Verdict::Warn ? 2 : x == Verdict::Pass;
            };
            for (const auto& l : lost->second) {
                text += (text.empty() ? "" : "; ") + l.text;
                if (rank(l.verdict) > rank(r.verdict)) r.verdict = l.verdict;
            }
            r.evidence = text + (evidence.empty() ? "" : "; the rest: " + evidence);
        }
        r.seconds += s;
        r.done = true;
    }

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
        Settings settings = o_.settings;
        settings.avoid = avoidList(remaining);
        settings.cause = cause_;
        auto child = ChildProcess::Start(worker_, WorkerArgs(settings, remaining));
        if (!child) {
            lastEnding_ = "could not start: " + child.error();
            return false;
        }
        const size_t before = remaining.size();
        std::string current, call, step, lastResult, line;
        bool inCall = false, timedOut = false, finished = false, hardening = false;
        int part = 0;
        double started = Now(), callCpu = -1;
        const double timeout = o_.settings.timeout;
        // Between plugin calls only the host works; give it the same time again and more.
        const double hostTime = 2 * timeout + 10;
        double deadline = Now() + hostTime;
        for (;;) {
            // Every call has its own deadline: what the plugin logs meanwhile does not move it.
            const auto r = (*child)->NextLine(&line, std::max(0.0, deadline - Now()));
            if (r == ChildProcess::Read::TimedOut) {
                timedOut = true;
                const double cpu = (*child)->CpuSeconds();
                busy_ = callCpu >= 0 && cpu >= 0 ? cpu - callCpu : -1;
                (*child)->Kill();
                break;
            }
            if (r == ChildProcess::Read::Ended) break;
            const auto space = line.find(' ');
            const std::string kind = line.substr(0, space);
            const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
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
                current = text;
                call.clear();
                step.clear();
                hardening = false;
                part = 0;
                started = Now();
            } else if (kind == "result") {
                const auto s1 = text.find(' ');
                const auto s2 = text.find(' ', s1 + 1);
                const std::string name = text.substr(0, s1);
                const std::string verdict = text.substr(s1 + 1, s2 - s1 - 1);
                const std::string evidence = s2 == std::string::npos ? "" : text.substr(s2 + 1);
                const Verdict v = verdict == "PASS"   ? Verdict::Pass
                                  : verdict == "WARN" ? Verdict::Warn
                                  : verdict == "SKIP" ? Verdict::Skip
                                                      : Verdict::Fail;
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
        if (finished && !timedOut) return true;
        const std::string what = timedOut ? timeoutText(inCall, call, step)
                                          : "the plugin " + lastEnding_ + where(inCall, call, step);
        const Verdict severity = hardening ? Verdict::Warn : Verdict::Fail;
        const bool frameHung =
            timedOut && !hardening && call == "FF_PROCESS_OPENGL" && !current.empty();
        if (frameHung) hang_ = "FF_PROCESS_OPENGL did not return in " + current;
        if (!current.empty()) {
            auto& avoided = avoid_[current];
            if (part > 0 && !avoided.count(part) && !frameHung) {
                // The rest of this check goes on in the next worker, past the part that broke.
                avoided.insert(part);
                lost_[current].push_back({severity, what});
                return true;
            }
            record(current, severity, what, Now() - started);
            remaining.erase(std::remove(remaining.begin(), remaining.end(), current),
                            remaining.end());
            return true;
        }
        if (!lastResult.empty() && remaining.empty()) {
            // After the last check, while closing the plugin.
            record(lastResult, Verdict::Fail, what, 0);
            return true;
        }
        return remaining.size() != before;
    }

    static std::string where(bool inCall, const std::string& call, const std::string& step) {
        std::string w = call.empty() ? "" : (inCall ? " in " : " after ") + call;
        if (!step.empty()) w += " (" + step + ")";
        return w;
    }

    // The same words for the same hang on every run: the call, the limit and the option.
    std::string timeoutText(bool inCall, const std::string& call, const std::string& step) const {
        const std::string limit = Float(float(o_.settings.timeout));
        if (!inCall)
            return "the host got no further within " + Float(float(2 * o_.settings.timeout + 10)) +
                   " s" + where(false, call, step) + " (--timeout " + limit + ")";
        std::string text = call + (step.empty() ? "" : " (" + step + ")") +
                           " did not return within " + limit + " s (--timeout " + limit + ")";
        if (busy_ >= 0.25 * o_.settings.timeout)
            text += ": still busy (" + Seconds(busy_) +
                    " of processor time meanwhile), so maybe only slow: raise --timeout to wait "
                    "longer";
        else if (busy_ >= 0)
            text += ": idle meanwhile, so it hangs";
        else
            text += ": raise --timeout if it is only slow";
        return text;
    }

    const Options& o_;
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
        if (!seen.insert(v.text + (v.hardening ? "1" : "0")).second) continue;
        if (v.text.find(input) != std::string::npos)
            inputs.push_back(&v);
        else
            (v.text.find(contract) != std::string::npos ? state : errors).push_back(&v);
    }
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
        const auto at = text.find(contract);
        if (at != std::string::npos)
            text = text.substr(0, at) +
                   " left the GL state changed: " + text.substr(at + std::string(contract).size());
        text += " (first in " + first.check + (first.hardening ? ", a hardening call" : "") + ")";
        if (found.size() > 1)
            text += ", and " + Count(found.size() - 1, "other finding", "other findings") +
                    " (--verbose lists them)";
        run.Record(name, first.hardening ? Verdict::Warn : Verdict::Fail, text);
        for (const Violation* v : found)
            run.AddFinding(name, v->text + " (in " + v->check +
                                     (v->hardening ? ", a hardening call" : "") + ")");
    };
    verdict("gl.errors", errors, "no GL error after any plugin call");
    verdict("gl.state", state, "every plugin call left the GL state as it found it");
    verdict("gl.inputs", inputs, "no plugin call changed the host's input textures");
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string workerPath(const std::string& exeDir) {
#ifdef _WIN32
    const char* file = "fxrender.exe";
#else
    const char* file = "fxrender";
#endif
    return exeDir.empty() ? std::string(file) : (std::filesystem::path(exeDir) / file).string();
}

int runWorker(const std::vector<std::string>& args, CliIo&) {
    return RunWorker(args);
}

int runCheck(const std::vector<std::string>& args, CliIo& io) {
    Options o;
    if (const std::string error = parse(args, &o); !error.empty()) {
        io.err << "fxrender: " << error << "\n";
        return 2;
    }
    if (o.settings.plugin.empty()) o.settings.plugin = DefaultPluginPath(io.exeDir);
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(o.settings.plugin, ec)) {
            io.err << "fxrender: no plugin at " << o.settings.plugin << "\n";
            return 1;
        }
        // Workers may start elsewhere; they get the plugin by its full path.
        const auto absolute = std::filesystem::absolute(o.settings.plugin, ec);
        if (!ec) o.settings.plugin = absolute.string();
    }
    const std::string worker = workerPath(io.exeDir);
    const double start = Now();

    std::vector<const CheckDef*> plan;
    std::set<std::string> wanted;
    for (const auto& c : AllChecks())
        if (selected(o, c)) {
            plan.push_back(&c);
            wanted.insert(c.name);
        }
    Runner run(o, worker);
    std::vector<std::string> groups;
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
    if (o.strict)
        for (auto& r : run.results)
            if (r.second.verdict == Verdict::Warn) {
                r.second.verdict = Verdict::Fail;
                r.second.evidence = "(a WARN, failed by --strict) " + r.second.evidence;
            }
    const double seconds = Now() - start;

    int counts[4] = {0, 0, 0, 0};
    for (const auto* c : plan) counts[int(run.results[c->name].verdict)]++;
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", o.settings.width, o.settings.height);
    if (o.json) {
        std::ostream& out = io.out;
        out << "{\n  \"plugin\": " << jsonString(o.settings.plugin)
            << ",\n  \"about\": " << jsonString(run.about) << ",\n  \"size\": \"" << size
            << "\",\n  \"frames\": " << o.settings.frames << ",\n  \"seed\": " << o.settings.seed
            << ",\n  \"timeout\": " << o.settings.timeout
            << ",\n  \"strict\": " << (o.strict ? "true" : "false") << ",\n  \"checks\": [\n";
        for (size_t i = 0; i < plan.size(); ++i) {
            const Entry& r = run.results[plan[i]->name];
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.3f", r.seconds);
            std::string findings;
            for (size_t k = 0; k < r.findings.size(); ++k)
                findings += (k ? ", " : "") + jsonString(r.findings[k]);
            out << "    {\"name\": " << jsonString(plan[i]->name)
                << ", \"verdict\": " << jsonString(VerdictName(r.verdict))
                << ", \"evidence\": " << jsonString(r.evidence) << ", \"seconds\": " << secs
                << ", \"findings\": [" << findings << "]}" << (i + 1 < plan.size() ? "," : "")
                << "\n";
        }
        char total[32];
        std::snprintf(total, sizeof total, "%.2f", seconds);
        out << "  ],\n  \"pass\": " << counts[0] << ", \"warn\": " << counts[1]
            << ", \"fail\": " << counts[2] << ", \"skip\": " << counts[3]
            << ",\n  \"seconds\": " << total << "\n}\n";
    } else {
        std::ostream& out = io.out;
        out << "fxrender check: " << (run.about.empty() ? "(the plugin did not load)" : run.about)
            << "\n";
        out << "  plugin  " << o.settings.plugin << "\n";
        out << "  run     " << size << ", " << Count(size_t(o.settings.frames), "frame", "frames")
            << " per scenario, seed " << o.settings.seed << ", " << Float(float(o.settings.timeout))
            << " s allowed per call" << (o.strict ? ", --strict" : "") << "\n\n";
        size_t width = 0;
        for (const auto* c : plan) width = std::max(width, std::string(c->name).size());
        for (const auto* c : plan) {
            const Entry& r = run.results[c->name];
            std::string name = c->name;
            name.resize(width, ' ');
            out << "  " << VerdictName(r.verdict) << "  " << name << "  " << r.evidence << "\n";
            if (o.verbose && r.findings.size() > 1)
                for (const auto& f : r.findings)
                    out << "        " << std::string(width, ' ') << "- " << f << "\n";
        }
        char total[64];
        std::snprintf(total, sizeof total, "%.1f s", seconds);
        out << "\n"
            << Count(plan.size(), "check", "checks") << ": " << counts[0] << " PASS, " << counts[1]
            << " WARN, " << counts[2] << " FAIL, " << counts[3] << " SKIP in " << total << "\n";
    }
    return counts[2] > 0 ? 1 : 0;
}

} // namespace

extern const Command kCheckCommand = {
    "check",
    "  fxrender check   PLUGIN [--json] [--strict] [--verbose] [--size WxH] [--frames N]\n"
    "                   [--seed N] [--timeout S] [--only NAME,...]\n"
    "      a conformance report for any FFGL 2 effect, source or mixer plugin: named checks,\n"
    "      each PASS, WARN, FAIL or SKIP with one line of evidence. FAIL: what a conforming\n"
    "      host sees; WARN: hardening (null pointers, impossible indexes, values no host\n"
    "      sends) and frames that rely on the host clearing. Exit code 1 when a check FAILs;\n"
    "      --strict fails every WARN too. Defaults: --size 320x180, --frames 3, --seed 1,\n"
    "      --timeout 30 (seconds per call); --only runs the named checks or groups (load,\n"
    "      lifecycle, gl, output, host, resources, cost); --verbose lists every finding of a\n"
    "      check under it (--json always does)\n",
    nullptr, runCheck};

// Hidden: the worker the check command starts for each group of checks.
extern const Command kCheckWorkerCommand = {kWorkerCommand, "", nullptr, runWorker};

} // namespace render::cli
