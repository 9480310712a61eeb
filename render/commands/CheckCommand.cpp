// fxrender check: a conformance report for any FFGL 2 effect or source plugin.
//
//   fxrender check build/MyEffect.so [--json] [--size WxH] [--frames N] [--seed N]
//                  [--timeout S] [--only NAME,...]
//
// Every check runs the plugin in a worker copy of fxrender (found beside it, in
// CliIo::exeDir; the hidden command check-worker), so a crash or a call that never returns
// becomes a FAIL naming the call. Exit code 0 when no check FAILs, 1 when one does, 2 for a
// usage error.
//
// The command: options, one worker process per group of checks (a fresh one after a
// crash or hang, for the checks still to run), the gl.* verdicts from what the host saw,
// and the report as text or JSON.
#include "render/commands/CommandLine.h"

#include "render/check/ChildProcess.h"
#include "render/check/Checks.h"
#include "render/check/Worker.h"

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
    std::vector<std::string> only;
};

struct Entry {
    Verdict verdict = Verdict::Skip;
    std::string evidence;
    double seconds = 0;
    bool done = false;
};

struct Violation {
    std::string text, check;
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
        if (inlineValue && (a == "--json")) return a + " takes no value";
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
            const size_t before = remaining.size();
            runWorker(remaining);
            if (remaining.size() == before) {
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

private:
    void record(const std::string& name, Verdict v, const std::string& evidence, double s) {
        Entry& r = results[name];
        r.verdict = v;
        r.evidence = evidence;
        r.seconds = s;
        r.done = true;
    }

    void runWorker(std::vector<std::string>& remaining) {
        auto child = ChildProcess::Start(worker_, WorkerArgs(o_.settings, remaining));
        if (!child) {
            lastEnding_ = "could not start: " + child.error();
            return;
        }
        std::string current, call, step, lastResult, line;
        bool inCall = false, timedOut = false, finished = false;
        double started = Now();
        const double timeout = o_.settings.timeout;
        for (;;) {
            // Between plugin calls only the host works; give it the same time again and more.
            const auto r = (*child)->NextLine(&line, inCall ? timeout : 2 * timeout + 10);
            if (r == ChildProcess::Read::TimedOut) {
                timedOut = true;
                (*child)->Kill();
                break;
            }
            if (r == ChildProcess::Read::Ended) break;
            const auto space = line.find(' ');
            const std::string kind = line.substr(0, space);
            const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
            if (kind == "call") {
                call = text;
                inCall = true;
                ++calls;
            } else if (kind == "back") {
                inCall = false;
            } else if (kind == "step") {
                step = text;
            } else if (kind == "check") {
                current = text;
                call.clear();
                step.clear();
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
            } else if (kind == "violation") {
                violations.push_back({text, current.empty() ? lastResult : current});
            } else if (kind == "about") {
                about = text;
            } else if (kind == "done") {
                finished = true;
            }
        }
        bool crashed = false;
        lastEnding_ = (*child)->Wait(&crashed);
        if (finished && !timedOut) return;
        std::string where = call.empty() ? "" : (inCall ? " in " : " after ") + call;
        if (!step.empty()) where += " (" + step + ")";
        const std::string what =
            timedOut ? (inCall ? call + " did not return within " + Float(float(timeout)) + " s" +
                                     (step.empty() ? "" : " (" + step + ")")
                               : "no progress for " + Float(float(2 * timeout + 10)) + " s" + where)
                     : "the plugin " + lastEnding_ + where;
        if (!current.empty()) {
            record(current, Verdict::Fail, what, Now() - started);
            remaining.erase(std::remove(remaining.begin(), remaining.end(), current),
                            remaining.end());
        } else if (!lastResult.empty() && remaining.empty()) {
            // After the last check, while closing the plugin.
            record(lastResult, Verdict::Fail, what, 0);
        }
    }

    const Options& o_;
    std::string worker_;
    std::string lastEnding_;
};

// The gl.* verdicts from the host's findings, in the order they were seen.
void judgeGL(Runner& run, const std::set<std::string>& wanted) {
    const char* contract = " broke the GL state contract: ";
    std::vector<const Violation*> errors, state;
    std::set<std::string> seen;
    for (const auto& v : run.violations) {
        if (!seen.insert(v.text).second) continue;
        (v.text.find(contract) != std::string::npos ? state : errors).push_back(&v);
    }
    auto verdict = [&](const char* name, const std::vector<const Violation*>& found,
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
        std::string text = found.front()->text;
        const auto at = text.find(contract);
        if (at != std::string::npos)
            text = text.substr(0, at) +
                   " left the GL state changed: " + text.substr(at + std::string(contract).size());
        text += " (first in " + found.front()->check + ")";
        if (found.size() > 1)
            text += ", and " + std::to_string(found.size() - 1) + " other finding(s)";
        run.Record(name, Verdict::Fail, text);
    };
    verdict("gl.errors", errors, "no GL error after any plugin call");
    verdict("gl.state", state, "every plugin call left the GL state as it found it");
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
            << ",\n  \"timeout\": " << o.settings.timeout << ",\n  \"checks\": [\n";
        for (size_t i = 0; i < plan.size(); ++i) {
            const Entry& r = run.results[plan[i]->name];
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.3f", r.seconds);
            out << "    {\"name\": " << jsonString(plan[i]->name)
                << ", \"verdict\": " << jsonString(VerdictName(r.verdict))
                << ", \"evidence\": " << jsonString(r.evidence) << ", \"seconds\": " << secs << "}"
                << (i + 1 < plan.size() ? "," : "") << "\n";
        }
        char total[32];
        std::snprintf(total, sizeof total, "%.2f", seconds);
        out << "  ],\n  \"pass\": " << counts[0] << ", \"warn\": " << counts[1]
            << ", \"fail\": " << counts[2] << ", \"skip\": " << counts[3]
            << ",\n  \"seconds\": " << total << "\n}\n";
    } else {
        std::ostream& out = io.out;
        out << "fxrender check: " << (run.about.empty() ? "(no registration)" : run.about) << "\n";
        out << "  plugin  " << o.settings.plugin << "\n";
        out << "  run     " << size << ", " << o.settings.frames << " frames per scenario, seed "
            << o.settings.seed << ", " << Float(float(o.settings.timeout))
            << " s allowed per call\n\n";
        size_t width = 0;
        for (const auto* c : plan) width = std::max(width, std::string(c->name).size());
        for (const auto* c : plan) {
            const Entry& r = run.results[c->name];
            std::string name = c->name;
            name.resize(width, ' ');
            out << "  " << VerdictName(r.verdict) << "  " << name << "  " << r.evidence << "\n";
        }
        char total[64];
        std::snprintf(total, sizeof total, "%.1f s", seconds);
        out << "\n"
            << plan.size() << " checks: " << counts[0] << " PASS, " << counts[1] << " WARN, "
            << counts[2] << " FAIL, " << counts[3] << " SKIP in " << total << "\n";
    }
    return counts[2] > 0 ? 1 : 0;
}

} // namespace

extern const Command kCheckCommand = {
    "check",
    "  fxrender check   PLUGIN [--json] [--size WxH] [--frames N] [--seed N] [--timeout S]\n"
    "                   [--only NAME,...]\n"
    "      a conformance report for any FFGL 2 effect or source plugin: named checks, each\n"
    "      PASS, WARN, FAIL or SKIP with one line of evidence; exit code 1 when one FAILs.\n"
    "      Defaults: --size 320x180, --frames 3, --seed 1, --timeout 30 (seconds per call);\n"
    "      --only runs the named checks or groups (load, lifecycle, gl, output, host,\n"
    "      resources, cost)\n",
    nullptr, runCheck};

// Hidden: the worker the check command starts for each group of checks.
extern const Command kCheckWorkerCommand = {kWorkerCommand, "", nullptr, runWorker};

} // namespace render::cli
