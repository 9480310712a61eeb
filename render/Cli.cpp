// fxrender's command dispatcher: the usage text and the table of commands.
#include "render/Cli.h"

#include "render/commands/CommandLine.h"

#include <filesystem>
#include <string>

namespace render {
namespace cli {
// Each FX_COMMAND entry in Commands.def expands here to an extern declaration of a Command object,
// so the table below can take its address.
#define FX_COMMAND(command) extern const Command command;
#include "render/commands/Commands.def"
#undef FX_COMMAND
} // namespace cli

namespace {

// The same list expands again to addresses, so both dispatch and the usage text follow the order
// of the entries in Commands.def.
const cli::Command* const kCommands[] = {
#define FX_COMMAND(command) &cli::command,
#include "render/commands/Commands.def"
#undef FX_COMMAND
};

// All synopses come first, then each command's details after a blank line; a null details pointer
// is skipped.
std::string usage() {
    std::string text = "fxrender: run an FFGL 2 plugin headless, on the built-in animated "
                       "subject or your own frames.\n\n";
    for (const cli::Command* c : kCommands) text += c->synopsis;
    for (const cli::Command* c : kCommands)
        if (c->details) text += std::string("\n") + c->details;
    return text;
}

} // namespace

std::string DefaultPluginPath(const std::string& exeDir) {
#ifdef _WIN32
    const char* file = "OrvPixelUnravel.dll";
#else
    const char* file = "OrvPixelUnravel.so";
#endif
    return exeDir.empty() ? std::string(file) : (std::filesystem::path(exeDir) / file).string();
}

int RunCli(const std::vector<std::string>& args, CliIo& io) {
    // A --help or -h anywhere in the arguments wins, even after a command name, and prints the
    // usage to out with exit code 0.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            io.out << usage();
            return 0;
        }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? io.err : io.out) << usage();
        // No arguments at all is a usage error, so the usage goes to err with code 2; an explicit
        // help request goes to out with 0.
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    std::string names;
    for (const cli::Command* c : kCommands) {
        if (command == c->name) return c->run(args, io);
        // Commands with an empty synopsis still run when named, but are left out of the list of
        // suggestions in the error message.
        if (*c->synopsis) names += std::string(names.empty() ? "" : ", ") + c->name;
    }
    io.err << "fxrender: unknown command '" << command << "' (use " << names
           << "; --help for more)\n";
    return 2;
}

} // namespace render
