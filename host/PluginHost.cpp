// The FFGL host: loading a plugin and initialising it, its log lines, and every call through
// plugMain (checked after it returns). The rest of PluginHost: Registration.cpp (what the
// plugin says it is), Instance.cpp, Parameters.cpp, Frames.cpp, HostContext.cpp (the GL
// context and target) and CallChecks.cpp (what is checked after each call).
#include "host/PluginHostParts.h"

#include "host/Library.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace host {
namespace {

// The log callback carries no context, so lines go to the most recently opened live host.
std::vector<PluginHost*>& liveHosts() {
    static std::vector<PluginHost*> hosts;
    return hosts;
}

} // namespace

void pluginLogLine(const char* message) {
    const std::string line = message ? message : "";
    if (liveHosts().empty()) {
        std::fprintf(stderr, "plugin: %s\n", line.c_str());
        return;
    }
    PluginHost* host = liveHosts().back();
    host->pluginLog_.push_back(line);
    host->log("plugin: " + line);
}

namespace {
void FF_CALL logTrampoline(const char* message) {
    pluginLogLine(message);
}
} // namespace

Result<std::unique_ptr<PluginHost>> PluginHost::Open(const std::string& path, HostOptions options) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return Result<std::unique_ptr<PluginHost>>::Error("no plugin at " + path);
    }
    std::unique_ptr<PluginHost> host(new PluginHost());
    host->options_ = std::move(options);
    host->info_.path = path;
    auto library = Library::Open(path);
    if (!library) return library.status();
    host->library_ = std::move(*library);
    host->plugMain_ = reinterpret_cast<FFPlugMainFn>(host->library_->Symbol("plugMain"));
    if (!host->plugMain_)
        return Result<std::unique_ptr<PluginHost>>::Error(
            path + " exports no plugMain: not an FFGL plugin");
    liveHosts().push_back(host.get());
    if (auto setLog =
            reinterpret_cast<FFSetLogCallbackFn>(host->library_->Symbol("SetLogCallback")))
        setLog(&logTrampoline);

    // A real host rejects a plugin whose FF_INITIALISE_V2 fails, before asking anything else.
    if (Status s = host->callStatus(FF_INITIALISE_V2, FFMixedFromUInt(0)); !s)
        return Result<std::unique_ptr<PluginHost>>::Error(s.error() +
                                                          ": the plugin refused to initialise");
    host->initialised_ = true;
    if (Status s = host->readInfo(); !s) return s;
    return host;
}

PluginHost::~PluginHost() {
    if (instance_) (void)Deinstantiate();
    if (gl_ && gl_->context) {
        gl_->context->MakeCurrent();
        gl_->release();
    }
    if (initialised_ && plugMain_) {
        if (options_.onCall) options_.onCall(FF_DEINITIALISE, false);
        plugMain_(FF_DEINITIALISE, FFMixedFromUInt(0), nullptr);
        if (options_.onCall) options_.onCall(FF_DEINITIALISE, true);
    }
    auto& hosts = liveHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    library_.reset();
    gl_.reset();
}

void PluginHost::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

FFMixed PluginHost::Call(uint32_t code, FFMixed input, void* instance) {
    const bool live = gl_ && gl_->context;
    if (live) {
        gl_->context->MakeCurrent();
        if (entry_) ApplyEntryState(*entry_, gl_->target);
        // The host's own errors must not be blamed on the plugin.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    pluginLog_.clear();
    if (options_.onCall) options_.onCall(code, false);
    const FFMixed answer = guardedCall(code, input, instance);
    if (options_.onCall) options_.onCall(code, true);
    lastCheck_ = checkAfter(code);
    return answer;
}

// No exception may cross the host boundary; one that does is the plugin's fault, named with
// the call it escaped from, and the call answers FF_FAIL as a host's guard would make it.
FFMixed PluginHost::guardedCall(uint32_t code, FFMixed input, void* instance) {
    std::string what;
    try {
        return plugMain_(code, input, instance);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception that is no std::exception";
    }
    const std::string text = "plugMain threw " + what + " on " + FunctionName(code);
    thrown_.push_back(text);
    log("exception: " + text);
    return FFMixedFromUInt(FF_FAIL);
}

Status PluginHost::callStatus(uint32_t code, FFMixed input) {
    const FFMixed answer = Call(code, input, instance_);
    if (!lastCheck_) return lastCheck_;
    if (failed(answer))
        return Status::Error(withPluginLog(std::string(FunctionName(code)) + " failed"));
    return {};
}

std::string PluginHost::withPluginLog(std::string message) const {
    if (pluginLog_.empty()) return message;
    message += " (the plugin logged: ";
    for (size_t i = 0; i < pluginLog_.size(); ++i) message += (i ? " | " : "") + pluginLog_[i];
    return message + ")";
}

} // namespace host
