// Helpers for the diagnostics tests: environment variables set for one scope, a temporary
// folder, the effect driven at chosen clock times, and standard error captured per call.
#pragma once

#include "ffgl/FFGLPluginInfo.h"
#include "tests/support/EffectHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fxtest {

// Sets (or with nullptr removes) one environment variable and restores it on exit.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = std::string(old);
        Set(value);
    }
    ~ScopedEnv() { Restore(); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) {
#ifdef _WIN32
        // The C runtime cannot hold an empty variable (setting "" removes it); the process
        // environment the plugin reads can.
        _putenv_s(name_.c_str(), value ? value : "");
        SetEnvironmentVariableA(name_.c_str(), value);
#else
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
#endif
    }

    // Back to the value found on entry.
    void Restore() {
        Set(old_ ? old_->c_str() : nullptr);
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("orvfx-diag-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A folder name in the form the log keeps: ending with the separator.
    std::string Folder(const std::string& name) const {
        return (path_ / name).string() + char(std::filesystem::path::preferred_separator);
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Lines without their '\n'; a trailing piece without '\n' is kept as a line too.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The dissolve effect at 320 x 180 with the subject as input; nullptr when GL fails.
inline std::unique_ptr<EffectHarness> MakeEffect(float renderScaleOption = 1.0f,
                                                 float material = 0.0f, float debris = 0.0f) {
    auto h = std::make_unique<EffectHarness>(FFGLRegistration().Instantiate());
    if (!h->Init(320, 180)) return nullptr;
    h->SetInput(MakeSubject(320, 180));
    h->SetParam("Render_Scale", renderScaleOption);
    h->SetParam("Material", material);
    h->SetParam("Debris", debris);
    return h;
}

// Everything written to standard error while `run` runs.
template <class F> std::string CaptureStderrOf(F&& run) {
    ::testing::internal::CaptureStderr();
    run();
    std::fflush(stderr);
    return ::testing::internal::GetCapturedStderr();
}

} // namespace fxtest
