// What fxrender's commands share: argument splitting, number parsing, parameter settings
// and the host options every command that loads a plugin uses.
#pragma once

#include "host/PluginHost.h"
#include "render/Cli.h"

#include <optional>
#include <string>
#include <vector>

namespace render::cli {

using host::Result;
using host::Status;

// Why a command stopped before running, and its exit code (2 for a usage error).
struct Failure {
    std::string message;
    int code = 1;
};

std::string trimFloat(double v);
bool parseDouble(const std::string& text, double* out);
bool parseInt(const std::string& text, long* out);
bool parseSize(const std::string& text, int* w, int* h);
std::string lower(std::string s);

// Splits "--name=value" and takes the value of "--name value" from the next argument.
class Args {
public:
    explicit Args(const std::vector<std::string>& a, size_t from) : args_(a), i_(from) {}
    bool Done() const { return i_ >= args_.size(); }
    std::string Next() {
        std::string a = args_[i_++];
        pending_.reset();
        if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
            const auto eq = a.find('=');
            if (eq != std::string::npos) {
                pending_ = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
        }
        return a;
    }
    std::optional<std::string> Value(const std::string& option, Failure* f) {
        if (pending_) {
            auto v = pending_;
            pending_.reset();
            return v;
        }
        if (i_ >= args_.size()) {
            *f = {option + " needs a value", 2};
            return std::nullopt;
        }
        return args_[i_++];
    }
    bool HadInlineValue() const { return pending_.has_value(); }

private:
    const std::vector<std::string>& args_;
    size_t i_;
    std::optional<std::string> pending_;
};

// A parameter value as it crosses the interface: float bits or a string pointer.
struct Setting {
    uint32_t index = 0;
    bool isText = false;
    float value = 0;
    std::string text;
};

std::string optionLabels(const host::ParamInfo& p);
Result<Setting> parseSetting(const host::PluginHost& host, const std::string& arg);
void setDemoClock();
host::HostOptions hostOptions(CliIo& io, host::Checks checks, bool pot);

// One command: its name, its lines in the usage text, any details printed after the list,
// and the function that runs it (args[0] is the command's name).
struct Command {
    const char* name;
    const char* synopsis;
    const char* details;
    int (*run)(const std::vector<std::string>& args, CliIo& io);
};

} // namespace render::cli
