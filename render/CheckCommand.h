// `fxrender check PLUGIN`: a conformance report for any FFGL 2 effect or source plugin.
//
//   fxrender check build/MyEffect.so [--json] [--size WxH] [--frames N] [--seed N]
//                  [--timeout S] [--only NAME,...]
//
// Every check runs the plugin in a worker copy of fxrender (found beside it, in
// CliIo::exeDir), so a crash or a call that never returns becomes a FAIL naming the call.
// Exit code 0 when no check FAILs, 1 when one does, 2 for a usage error.
#pragma once

#include "render/Cli.h"

#include <string>
#include <vector>

namespace render {

// True for the commands below (the check itself and its hidden worker).
bool IsCheckCommand(const std::string& command);
int RunCheckCommand(const std::vector<std::string>& args, CliIo& io);

} // namespace render
