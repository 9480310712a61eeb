// fxrender: the command-line face of the headless FFGL host. The dispatcher is in Cli.cpp, each
// command in render/commands/.
#include "render/Cli.h"
#include "render/Files.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "ffgl/Windows.h"
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // Raw frames must pass through untouched, and arguments arrive as UTF-16.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    int wargc = 0;
    if (wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc)) {
        for (int i = 1; i < wargc; ++i) {
            const int n =
                WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
            std::string s(n > 0 ? size_t(n) : 1, '\0');
            if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &s[0], n, nullptr, nullptr);
            s.pop_back();
            args.push_back(s);
        }
        LocalFree(wargv);
    }
    const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const bool terminal = isatty(fileno(stderr)) != 0;
#endif
    (void)argc;
    (void)argv;
    std::ios::sync_with_stdio(false);
    render::CliIo io{std::cin, std::cout, std::cerr, render::ExecutableDir(), terminal};
    const int code = render::RunCli(args, io);
    std::cout.flush();
    return code;
}
