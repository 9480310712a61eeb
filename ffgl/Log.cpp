#include "ffgl/Log.h"

#include <atomic>
#include <cstdio>

namespace ffgl {
namespace {
std::atomic<FFLogFn> hostLog{nullptr};
}

void SetHostLogCallback(FFLogFn callback) {
    hostLog.store(callback);
}

void Log(const std::string& message) {
    if (FFLogFn cb = hostLog.load()) cb(message.c_str());
    std::fwrite(message.data(), 1, message.size(), stdout);
    // One message a line on the console, whether or not the message ends its line.
    if (message.empty() || message.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace ffgl
