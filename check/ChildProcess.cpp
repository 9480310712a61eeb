// Platform halves of ChildProcess; a reader thread turns the pipe into whole lines.
#include "check/ChildProcess.h"
#include "host/Utf8.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include "ffgl/Windows.h"
#else
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// posix_spawn is handed the parent's environment through this.
extern char** environ;
#endif

namespace check {

// The reader thread writes only `lines` and `ended`, both under `mutex`, and signals `ready` after
// each line and once at the end; the handles are owned here and closed by the destructor.
struct ChildProcess::Impl {
#ifdef _WIN32
    HANDLE process = nullptr;
    HANDLE pipe = nullptr;
#else
    pid_t pid = -1;
    int pipe = -1;
#endif
    // Wait fills these fields once; later calls return the stored result.
    bool waited = false;
    std::string ending;
    bool crashed = false;

    std::thread reader;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> lines;
    bool ended = false;

    // Blocks until the child writes or closes its end; false at the end.
    bool readSome(std::string* chunk) {
        // One read returns whatever the pipe holds, up to 4096 bytes, which can be part of a line
        // or several lines.
        char buf[4096];
#ifdef _WIN32
        DWORD n = 0;
        if (!ReadFile(pipe, buf, sizeof buf, &n, nullptr) || n == 0) return false;
#else
        ssize_t n = 0;
        // Reads interrupted by a signal are retried; an error or end of file stops the reader.
        do {
            n = ::read(pipe, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
#endif
        chunk->assign(buf, size_t(n));
        return true;
    }

    // Text after the last newline stays in `pending` until more data arrives; when the pipe ends,
    // such text is never delivered as a line.
    void readLoop() {
        std::string pending, chunk;
        while (readSome(&chunk)) {
            pending += chunk;
            size_t start = 0;
            for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
                std::string line = pending.substr(start, nl - start);
                // A trailing carriage return is removed, so CRLF and LF lines come out the same.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(std::move(line));
                ready.notify_all();
            }
            // Only the complete lines are removed from the buffer.
            pending.erase(0, start);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        ready.notify_all();
    }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    Impl* p = impl_.get();
    // The reader starts at once; `p` stays valid because the destructor joins the thread before
    // the Impl is freed.
    p->reader = std::thread([p] { p->readLoop(); });
}

ChildProcess::~ChildProcess() {
    if (!impl_) return;
    // A child still running is killed and reaped, so the pipe's only write end closes and the
    // reader sees end of file; without this, the join below could wait forever.
    if (!impl_->waited) {
        Kill();
        Wait();
    }
    if (impl_->reader.joinable()) impl_->reader.join();
#ifdef _WIN32
    if (impl_->pipe) CloseHandle(impl_->pipe);
    if (impl_->process) CloseHandle(impl_->process);
#else
    if (impl_->pipe >= 0) ::close(impl_->pipe);
#endif
}

ChildProcess::Read ChildProcess::NextLine(std::string* line, double seconds) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // Returns early as soon as a line is queued or the pipe has ended; `any` is false only when
    // the time ran out first.
    const bool any = impl_->ready.wait_for(lock, std::chrono::duration<double>(seconds), [this] {
        return !impl_->lines.empty() || impl_->ended;
    });
    // Lines already queued are handed out even after the pipe has ended, so Ended comes only once
    // the queue is empty.
    if (!impl_->lines.empty()) {
        *line = std::move(impl_->lines.front());
        impl_->lines.pop_front();
        return Read::Line;
    }
    return any ? Read::Ended : Read::TimedOut;
}

#ifdef _WIN32

namespace {

// One argument quoted so CommandLineToArgvW gives it back unchanged.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are literal unless they come before a quote; there, they are doubled and one
        // more escapes the quote itself, so a\"b becomes "a\\\"b".
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

std::string exceptionName(DWORD code) {
    switch (code) {
    case 0xC0000005:
        return "access violation";
    case 0xC00000FD:
        return "stack overflow";
    case 0xC0000094:
        return "integer division by zero";
    case 0xC000001D:
        return "illegal instruction";
    case 0xC0000409:
        return "fast fail";
    case 0x80000003:
        return "breakpoint";
    default:
        return "exception";
    }
}

} // namespace

host::Result<std::unique_ptr<ChildProcess>>
ChildProcess::Start(const std::string& exe, const std::vector<std::string>& args) {
    // The inheritable attributes let the child receive the pipe's write end and the NUL handle.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return host::Status::Error("cannot make a pipe for " + exe);
    // The read end is made non-inheritable so the child holds only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring command = quoted(host::Widen(exe));
    for (const auto& a : args) command += L" " + quoted(host::Widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = writeEnd;
    si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    std::wstring wexe = host::Widen(exe);
    // A loaded machine (Wine under a parallel build among them) now and then refuses a
    // start with an internal error; only a missing or unrunnable program is final.
    BOOL started = FALSE;
    DWORD error = 0;
    // At most four attempts, waiting 250, 500 and then 750 ms before the later ones.
    for (int attempt = 0; attempt < 4 && !started; ++attempt) {
        if (attempt) Sleep(250 * attempt);
        started = CreateProcessW(wexe.c_str(), &command[0], nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
        error = started ? 0 : GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_ACCESS_DENIED || error == ERROR_BAD_EXE_FORMAT)
            break;
    }
    // The parent's copy of the write end is closed, so the pipe reaches its end when the child
    // exits.
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        return host::Status::Error("cannot start " + exe + " (Windows error " +
                                   std::to_string(error) + ")");
    }
    // The thread handle is not needed; only the process handle is kept.
    CloseHandle(pi.hThread);
    auto impl = std::make_unique<Impl>();
    impl->process = pi.hProcess;
    impl->pipe = readEnd;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

void ChildProcess::Kill() {
    // Does nothing once Wait has run; the exit code 0xDEAD is below 0xC0000000, so Wait does not
    // count a killed child as crashed.
    if (!impl_->waited) TerminateProcess(impl_->process, 0xDEAD);
}

// Returns -1 once the child has been waited for, or when the times cannot be read.
double ChildProcess::CpuSeconds() const {
    FILETIME created, exited, kernel, user;
    if (impl_->waited || !GetProcessTimes(impl_->process, &created, &exited, &kernel, &user))
        return -1;
    auto seconds = [](const FILETIME& t) {
        // FILETIME counts 100-nanosecond units, which is why the value is scaled by 1e-7 to give
        // seconds.
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

std::string ChildProcess::Wait(bool* crashed) {
    if (!impl_->waited) {
        WaitForSingleObject(impl_->process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(impl_->process, &code);
        impl_->waited = true;
        // Exit codes from 0xC0000000 upward, and the breakpoint code, are counted as crashes.
        impl_->crashed = code >= 0xC0000000u || code == 0x80000003u;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        impl_->ending = impl_->crashed ? "crashed (" + exceptionName(code) + ", " + hex + ")"
                        : code == 3    ? "aborted (exit code 3)"
                                       : "exited with code " + std::to_string(code);
    }
    if (crashed) *crashed = impl_->crashed;
    return impl_->ending;
}

#else

host::Result<std::unique_ptr<ChildProcess>>
ChildProcess::Start(const std::string& exe, const std::vector<std::string>& args) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; only the copy that dup2 makes on descriptor 1
    // survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return host::Status::Error("cannot make a pipe for " + exe);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin and stderr go to /dev/null; only stdout reaches the pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn does not search PATH, so `exe` must be a path; `all` owns the strings that argv
    // points into and lives past the spawn.
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is already closed here, so the reader sees end of file when the child
    // exits.
    if (err != 0) {
        ::close(fds[0]);
        return host::Status::Error("cannot start " + exe + ": " + std::strerror(err));
    }
    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    impl->pipe = fds[0];
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

void ChildProcess::Kill() {
    // Does nothing after Wait, because the pid of a reaped child may already belong to another
    // process.
    if (!impl_->waited) ::kill(impl_->pid, SIGKILL);
}

// Linux only: where /proc cannot be read, the result is -1, as it also is after Wait.
double ChildProcess::CpuSeconds() const {
    if (impl_->waited) return -1;
    const std::string path = "/proc/" + std::to_string(impl_->pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The command name may hold spaces; the fields after it are counted from its ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    unsigned long long user = 0, system = 0;
    // Counting from the state field after ") ", ten fields are skipped to reach utime and stime,
    // fields 14 and 15 of the stat line, both in clock ticks.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return -1;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

std::string ChildProcess::Wait(bool* crashed) {
    if (!impl_->waited) {
        int status = 0;
        // Waiting is retried when a signal interrupts it.
        while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        impl_->waited = true;
        if (WIFSIGNALED(status)) {
            const int sig = WTERMSIG(status);
            const char* name = sig == SIGSEGV   ? "SIGSEGV"
                               : sig == SIGBUS  ? "SIGBUS"
                               : sig == SIGFPE  ? "SIGFPE"
                               : sig == SIGILL  ? "SIGILL"
                               : sig == SIGABRT ? "SIGABRT"
                               : sig == SIGKILL ? "SIGKILL"
                                                : nullptr;
            // SIGKILL is what Kill sends, so a killed child is not counted as crashed.
            impl_->crashed = sig != SIGKILL;
            impl_->ending =
                "crashed (" + (name ? std::string(name) : "signal " + std::to_string(sig)) + ")";
        } else {
            // Any child that was not ended by a signal is reported by its exit status.
            impl_->ending = "exited with code " + std::to_string(WEXITSTATUS(status));
        }
    }
    if (crashed) *crashed = impl_->crashed;
    return impl_->ending;
}

#endif

} // namespace check
