// fxcheck: a conformance report for any FFGL 2 effect, source or mixer plugin.
//
//   check::Options o;
//   o.plugin = "build/MyEffect.so";
//   o.worker = "/path/to/fxrender";        // an executable that runs check::RunWorker
//   auto report = check::Run(o);
//   if (!report) { complain(report.error()); }
//   for (const auto& c : report->checks) print(c.name, check::VerdictName(c.verdict), ...);
//
// Every check runs the plugin in a worker process (the `worker` executable given
// kWorkerCommand as its first argument, which hands the arguments to RunWorker), so a crash
// or a call that never returns becomes a FAIL naming the call (a WARN in a hardening call),
// and the rest of that check goes on in a fresh worker past the call. FAIL: what a conforming
// host sees; WARN: hardening (null pointers, impossible indexes, values no host sends) and
// frames that rely on the host clearing.
#pragma once

#include "host/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace check {

enum class Verdict { Pass, Warn, Fail, Skip };
const char* VerdictName(Verdict v); // "PASS", "WARN", "FAIL", "SKIP"

struct Options {
    std::string plugin;
    int width = 320, height = 180;
    int frames = 3;      // per scenario
    uint32_t seed = 1;   // of the parameter sweeps
    double timeout = 30; // seconds per plugin call
    bool strict = false; // every WARN counts as a FAIL
    // Checks or groups to run ("load", "host.time"); empty runs them all.
    std::vector<std::string> only;
    // The executable that runs RunWorker when given kWorkerCommand as its first argument.
    std::string worker;
};

struct CheckResult {
    std::string name; // "load.exports"
    Verdict verdict = Verdict::Skip;
    std::string evidence; // one line
    double seconds = 0;
    std::vector<std::string> findings; // every one, when the evidence names only the first
};

struct Report {
    Options options;   // as run: the plugin by its full path
    std::string about; // "Name (effect, ID ABCD, FFGL 2.1)"; empty when it did not load
    std::vector<CheckResult> checks; // in report order
    double seconds = 0;
    size_t Count(Verdict v) const;
};

// Runs the checks `options` select; an error when there is no plugin file at all.
host::Result<Report> Run(const Options& options);

// A check or group name that --only may name: "load", "gl.state", "output".
bool KnownCheck(const std::string& name);

// The hidden command a worker executable dispatches on, and what it then runs.
extern const char kWorkerCommand[];
int RunWorker(const std::vector<std::string>& args);

} // namespace check
