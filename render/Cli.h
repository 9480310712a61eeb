// fxrender's commands, callable in-process (the executable's main() is a thin wrapper,
// and tests drive the same code with string streams).
//
//   fxrender info    [--plugin PATH]
//   fxrender render  [--input ...] [--output ...] [--contact-sheet FILE] [--set Name=value] ...
//   fxrender compare A.png B.png [--tolerance N] [--max-share PERCENT] [--max-mean M]
//
// Every failure prints one clear line to `err` and returns a non-zero exit code; files are
// only ever written whole.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace render {

struct CliIo {
    std::istream& in;   // raw RGBA frames for --input -
    std::ostream& out;  // raw RGBA frames for --output -, and the info text
    std::ostream& err;  // messages and the progress bar
    std::string exeDir; // where the default plugin is looked for
    bool errIsTerminal = false;
};

// Exit codes: 0 success, 1 a failure while running, 2 a usage error.
int RunCli(const std::vector<std::string>& args, CliIo& io);

// The plugin built beside the renderer: OrvPixelUnravel.so / OrvPixelUnravel.dll.
std::string DefaultPluginPath(const std::string& exeDir);

} // namespace render
