// A child process whose standard output is read line by line with a deadline: the check
// runs every plugin in a worker process, so a plugin that crashes or never returns ends
// that worker, not the checker.
//
//   auto child = ChildProcess::Start(exe, {"check-worker", ...});
//   std::string line;
//   while ((*child)->NextLine(&line, 30.0) == ChildProcess::Read::Line) { ... }
//   (*child)->Kill();                       // after a timeout
//   std::string why = (*child)->Wait();     // "exited with code 0", "killed by SIGSEGV", ...
//
// The child's standard input and standard error are the null device. Linux: posix_spawn;
// Windows: CreateProcessW with an inherited pipe.
#pragma once

#include "host/Result.h"

#include <memory>
#include <string>
#include <vector>

namespace check {

class ChildProcess {
public:
    static host::Result<std::unique_ptr<ChildProcess>> Start(const std::string& exe,
                                                             const std::vector<std::string>& args);
    ~ChildProcess(); // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    enum class Read { Line, Ended, TimedOut };
    // The next whole line (without its end), waiting at most `seconds`.
    Read NextLine(std::string* line, double seconds);
    void Kill();
    // Processor time the child has used so far (every thread), or a negative number when
    // the system cannot tell: a call that keeps using it is slow rather than stuck.
    double CpuSeconds() const;
    // Waits for the end and says how it ended; `crashed` is set for a signal or exception.
    std::string Wait(bool* crashed = nullptr);

    struct Impl;

private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace check
