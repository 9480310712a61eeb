// The two halves of the check: Run(), which plans the checks, runs each group in a worker
// process and gathers the report; and the worker, a hidden command of the executable that
// hosts the check, which loads the plugin and runs the checks it is given, telling Run()
// each step over its standard output.
//
// Worker lines, one per message ("KIND TEXT"): about, check NAME, step TEXT, call FF_NAME,
// back, violation TEXT, log TEXT, result NAME VERDICT EVIDENCE.
#pragma once

#include "check/Checks.h"

#include <string>
#include <vector>

namespace check {

// RunWorker (Check.h) takes `check-worker PLUGIN --checks a,b --size WxH --frames N
// --seed N --timeout S --avoid ... --cause ...`.

// The worker's arguments for `checks` under `settings`.
std::vector<std::string> WorkerArgs(const Settings& settings,
                                    const std::vector<std::string>& checks);

} // namespace check
