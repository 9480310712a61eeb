// fxrender check: a conformance report for any FFGL 2 effect or source plugin.
//
//   fxrender check build/MyEffect.so [--json] [--strict] [--verbose] [--size WxH]
//                  [--frames N] [--seed N] [--timeout S] [--only NAME,...]
//
// The checks are fxcheck's (check/Check.h); this is their command line: the options, the
// report as text or JSON, and the exit code: 0 when no check FAILs (--strict: and none
// WARNs), 1 when one does, 2 for a usage error. The workers fxcheck starts are copies of
// fxrender (found beside it, in CliIo::exeDir) running the hidden command check-worker.
#include "render/commands/CommandLine.h"

#include "check/Check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace render::cli {
namespace {

using check::Verdict;
using check::VerdictName;

// settings go to check::Run; json and verbose only shape how the report is printed.
struct Options {
    check::Options settings;
    bool json = false;
    bool verbose = false; // every finding of every check, not only the first
};

// Only succeeds if the whole string is one finite number in [lo, hi]. "12px" fails because strtod
// stops at 'p'. On failure *out is left untouched.
bool parseNumber(const std::string& text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// A comma is appended so the last item is flushed, and empty items are dropped: "a,,b," gives
// {"a", "b"}.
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
    // Parsing starts at index 1, so args[0] is never read as an option or a plugin.
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i], value;
        bool inlineValue = false;
        // "--name=value" is split at its first '=', so the value may itself contain '='. Arguments
        // that do not start with "--" are never split.
        if (a.size() > 2 && a[0] == '-' && a[1] == '-' && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        }
        // Takes the inline value if there is one, otherwise consumes the next argument. It fails
        // only when no argument follows.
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
            o->settings.strict = true;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else if (a == "--plugin") {
            if (!next(&v)) return "--plugin needs a value";
            o->settings.plugin = v;
        } else if (a == "--size") {
            if (!next(&v)) return "--size needs a value";
            // The size is split at the first 'x' or 'X'. Both sides must be whole numbers from 1
            // to 4096, e.g. "320x180".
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
            // The upper bound is the largest uint32_t, so the cast below cannot overflow.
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
            // --only may be given more than once, and its names accumulate. The first unknown name
            // rejects the whole command line.
            for (const auto& name : splitList(v)) {
                if (!check::KnownCheck(name))
                    return "--only " + name + ": no such check (fxrender check --help)";
                o->settings.only.push_back(name);
            }
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option " + a + " for check";
        } else if (o->settings.plugin.empty()) {
            o->settings.plugin = a;
        } else {
            return "check takes one plugin (got " + o->settings.plugin + " and " + a + ")";
        }
        // The flag options take no value. This check runs after the flag has been set, but the
        // error return means the options are not used.
        if (inlineValue && (a == "--json" || a == "--strict" || a == "--verbose"))
            return a + " takes no value";
    }
    return "";
}

// Same rule as check::Count: the singular only for exactly one.
std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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

// With an empty exeDir the bare file name is returned.
std::string workerPath(const std::string& exeDir) {
#ifdef _WIN32
    const char* file = "fxrender.exe";
#else
    const char* file = "fxrender";
#endif
    return exeDir.empty() ? std::string(file) : (std::filesystem::path(exeDir) / file).string();
}

// Hands the arguments straight to the check library; the io streams are not used.
int runWorker(const std::vector<std::string>& args, CliIo&) {
    return check::RunWorker(args);
}

// Exit codes: 2 for a usage error, 1 when the run itself fails or any check FAILs, otherwise 0.
int runCheck(const std::vector<std::string>& args, CliIo& io) {
    Options o;
    if (const std::string error = parse(args, &o); !error.empty()) {
        io.err << "fxrender: " << error << "\n";
        return 2;
    }
    // With no plugin on the command line, the default plugin path next to the executable is used.
    if (o.settings.plugin.empty()) o.settings.plugin = DefaultPluginPath(io.exeDir);
    o.settings.worker = workerPath(io.exeDir);
    const auto run = check::Run(o.settings);
    if (!run) {
        io.err << "fxrender: " << run.error() << "\n";
        return 1;
    }
    const check::Report& report = *run;
    const check::Options& s = report.options;
    // The order is Pass, Warn, Fail, Skip, which both outputs rely on: counts[2] is the FAIL
    // count.
    const size_t counts[4] = {report.Count(Verdict::Pass), report.Count(Verdict::Warn),
                              report.Count(Verdict::Fail), report.Count(Verdict::Skip)};
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    // The JSON is written by hand: strings go through jsonString and times are printed at fixed
    // precision.
    if (o.json) {
        std::ostream& out = io.out;
        out << "{\n  \"plugin\": " << jsonString(s.plugin)
            << ",\n  \"about\": " << jsonString(report.about) << ",\n  \"size\": \"" << size
            << "\",\n  \"frames\": " << s.frames << ",\n  \"seed\": " << s.seed
            << ",\n  \"timeout\": " << s.timeout
            << ",\n  \"strict\": " << (s.strict ? "true" : "false") << ",\n  \"checks\": [\n";
        for (size_t i = 0; i < report.checks.size(); ++i) {
            const check::CheckResult& r = report.checks[i];
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.3f", r.seconds);
            std::string findings;
            for (size_t k = 0; k < r.findings.size(); ++k)
                findings += (k ? ", " : "") + jsonString(r.findings[k]);
            out << "    {\"name\": " << jsonString(r.name)
                << ", \"verdict\": " << jsonString(VerdictName(r.verdict))
                << ", \"evidence\": " << jsonString(r.evidence) << ", \"seconds\": " << secs
                << ", \"findings\": [" << findings << "]}"
                << (i + 1 < report.checks.size() ? "," : "") << "\n";
        }
        char total[32];
        std::snprintf(total, sizeof total, "%.2f", report.seconds);
        out << "  ],\n  \"pass\": " << counts[0] << ", \"warn\": " << counts[1]
            << ", \"fail\": " << counts[2] << ", \"skip\": " << counts[3]
            << ",\n  \"seconds\": " << total << "\n}\n";
    } else {
        std::ostream& out = io.out;
        out << "fxrender check: "
            << (report.about.empty() ? "(the plugin did not load)" : report.about) << "\n";
        out << "  plugin  " << s.plugin << "\n";
        char timeout[32];
        // Printing through float with %g keeps the number short: 30 prints "30" and 0.1 prints
        // "0.1".
        std::snprintf(timeout, sizeof timeout, "%g", double(float(s.timeout)));
        out << "  run     " << size << ", " << count(size_t(s.frames), "frame", "frames")
            << " per scenario, seed " << s.seed << ", " << timeout << " s allowed per call"
            << (s.strict ? ", --strict" : "") << "\n\n";
        // Names are padded to the longest name so the evidence column lines up.
        size_t width = 0;
        for (const auto& r : report.checks) width = std::max(width, r.name.size());
        for (const auto& r : report.checks) {
            std::string name = r.name;
            name.resize(width, ' ');
            out << "  " << VerdictName(r.verdict) << "  " << name << "  " << r.evidence << "\n";
            // Lists findings only for checks that have more than one; a check with a single
            // finding prints no list.
            if (o.verbose && r.findings.size() > 1)
                for (const auto& f : r.findings)
                    out << "        " << std::string(width, ' ') << "- " << f << "\n";
        }
        char total[64];
        std::snprintf(total, sizeof total, "%.1f s", report.seconds);
        out << "\n"
            << count(report.checks.size(), "check", "checks") << ": " << counts[0] << " PASS, "
            << counts[1] << " WARN, " << counts[2] << " FAIL, " << counts[3] << " SKIP in " << total
            << "\n";
    }
    // Only the FAIL count sets the exit code here.
    return counts[2] > 0 ? 1 : 0;
}

} // namespace

// extern gives this const object external linkage, so it can be referred to from other files.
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
extern const Command kCheckWorkerCommand = {check::kWorkerCommand, "", nullptr, runWorker};

} // namespace render::cli
