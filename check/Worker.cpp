// The worker: protocol lines on a private copy of standard output (whatever the plugin
// prints goes to the null device), the plugin's crash dialogs off, the checks run in order.
#include "check/Worker.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#ifdef _WIN32
#include "ffgl/Windows.h"
// After windows.h.
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace check {

// WorkerArgs puts this first, and RunWorker's parse starts at the second argument, so the command
// itself is skipped there.
const char kWorkerCommand[] = "check-worker";

namespace {

#ifdef _WIN32
// The duplicate of the original standard output; after takeStandardOutput, send writes protocol
// lines only here.
HANDLE protocol = INVALID_HANDLE_VALUE;

void takeStandardOutput() {
    // No error boxes: a crash must end the worker, not wait for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Flushed before any redirection so bytes already buffered reach the real output and not the
    // null device.
    std::fflush(stdout);
    // A handle of our own: re-pointing the C runtime's descriptor 1 closes the original.
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                    &protocol, 0, FALSE, DUPLICATE_SAME_ACCESS);
    // Two redirections are needed: SetStdHandle covers code that writes through GetStdHandle, and
    // the _dup2 below points the C runtime's descriptor 1 at NUL so printf output goes there too.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    const int fd = _open("NUL", _O_WRONLY);
    if (fd >= 0) _dup2(fd, 1);
}

void writeAll(const std::string& bytes) {
    DWORD done = 0;
    WriteFile(protocol, bytes.data(), DWORD(bytes.size()), &done, nullptr);
}
#else
int protocol = -1;

void takeStandardOutput() {
    std::fflush(stdout);
    // The duplicate keeps the original output open after dup2 makes descriptor 1 the null device.
    protocol = dup(1);
    const int nul = open("/dev/null", O_WRONLY);
    if (nul >= 0) {
        dup2(nul, 1);
        close(nul);
    }
}

void writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(protocol, bytes.data() + done, bytes.size() - done);
        // Loops over partial writes; an error or a zero-byte write ends the loop and drops the
        // rest of the line.
        if (n <= 0) return;
        done += size_t(n);
    }
}
#endif

// Each message is one line. Newlines and carriage returns in the text become spaces so a
// multi-line error cannot split a message: send("result", "a\nb") writes "result a b".
void send(const char* kind, const std::string& text) {
    std::string line = kind;
    if (!text.empty()) line += " " + text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    writeAll(line + "\n");
}

// Empty fields are dropped: "a,,b," gives {"a", "b"}, and an empty string gives no parts.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            if (i > start) parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

} // namespace

// Empty avoid and cause values are sent as ";" so each option keeps a value argument. The timeout
// uses %g, so 30 is sent as "30" and 2.5 as "2.5".
std::vector<std::string> WorkerArgs(const Settings& s, const std::vector<std::string>& checks) {
    std::string list;
    for (const auto& c : checks) list += (list.empty() ? "" : ",") + c;
    char timeout[32];
    std::snprintf(timeout, sizeof timeout, "%g", s.timeout);
    return {kWorkerCommand, s.plugin,
            "--checks",     list,
            "--size",       std::to_string(s.width) + "x" + std::to_string(s.height),
            "--frames",     std::to_string(s.frames),
            "--seed",       std::to_string(s.seed),
            "--timeout",    timeout,
            "--avoid",      s.avoid.empty() ? std::string(";") : s.avoid,
            "--cause",      s.cause.empty() ? std::string(";") : s.cause};
}

int RunWorker(const std::vector<std::string>& args) {
    Settings settings;
    std::vector<std::string> checks;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The value is the next argument, or empty at the end of the list; each known option
        // consumes it with ++i.
        const std::string value = i + 1 < args.size() ? args[i + 1] : "";
        if (a == "--checks") {
            checks = split(value, ',');
            ++i;
        } else if (a == "--size") {
            // "640x360" sets width 640 and height 360; a field that does not match keeps its
            // default.
            std::sscanf(value.c_str(), "%dx%d", &settings.width, &settings.height);
            ++i;
        } else if (a == "--frames") {
            settings.frames = std::atoi(value.c_str());
            ++i;
        } else if (a == "--seed") {
            settings.seed = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
            ++i;
        } else if (a == "--avoid") {
            settings.avoid = value;
            ++i;
        } else if (a == "--cause") {
            settings.cause = value == ";" ? "" : value;
            ++i;
        } else if (a == "--timeout") {
            settings.timeout = std::atof(value.c_str());
            ++i;
        } else {
            // Any argument that is not an option is taken as the plugin path, and a later one
            // replaces an earlier one.
            settings.plugin = a;
        }
    }
    // Done after parsing and before the context loads the plugin, so everything the plugin prints
    // goes to the null device.
    takeStandardOutput();
    // Plugins with an effect clock of their own follow the host time, so runs repeat.
#ifdef _WIN32
    _putenv_s("FX_DEMO_CLOCK", "1");
#else
    // On POSIX an existing value is kept because the overwrite flag is 0, while _putenv_s on
    // Windows replaces it.
    setenv("FX_DEMO_CLOCK", "1", 0);
#endif
    Context ctx(settings, send);
    for (const auto& name : checks) {
        const CheckDef* def = FindCheck(name);
        // An unknown name yields a FAIL result line, and the loop goes on with the next check.
        if (!def || !def->run) {
            send("result", name + " FAIL no such check");
            continue;
        }
        // Sent before the check runs, so the step lines that follow belong to this check.
        send("check", name);
        ctx.Begin(name);
        Outcome o;
        try {
            o = def->run(ctx);
        } catch (const std::exception& e) {
            // The plugin's own exceptions are caught at its boundary; this one is fxrender's.
            o = Fail(std::string("fxrender's check failed: ") + e.what());
        }
        const std::string note = ctx.TakeNote();
        const std::string same = ctx.TakeSameCause();
        // A note downgrades only a Pass, to Warn; same-cause text is appended to the evidence
        // whatever the verdict.
        if (o.verdict == Verdict::Pass && !note.empty()) o = Warn(note);
        if (!same.empty()) o.evidence += "; " + same;
        send("result", name + " " + VerdictName(o.verdict) + " " + o.evidence);
    }
    // The host is closed only after every check has run, and "done" is the last line the worker
    // sends.
    ctx.CloseHost();
    send("done", "");
    return 0;
}

} // namespace check
