// The two halves of `fxrender check`: the command, which plans the checks, runs each group
// in a worker process and writes the report; and the worker, a hidden command of the same
// executable that loads the plugin and runs the checks it is given, telling the command
// each step over its standard output.
//
// Worker lines, one per message ("KIND TEXT"): about, check NAME, step TEXT, call FF_NAME,
// back, violation TEXT, log TEXT, result NAME VERDICT EVIDENCE.
#pragma once

#include "check/Checks.h"

#include <string>
#include <vector>

namespace check {

// The hidden command that runs a worker.
extern const char kWorkerCommand[];

// `fxrender check-worker PLUGIN --checks a,b --size WxH --frames N --seed N --timeout S`.
int RunWorker(const std::vector<std::string>& args);

// The worker's arguments for `checks` under `settings`.
std::vector<std::string> WorkerArgs(const Settings& settings,
                                    const std::vector<std::string>& checks);

} // namespace check
