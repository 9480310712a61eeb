// What the host checks after each plugin call made with its context current: GL errors,
// the GL state contract (or an entry state of the caller's), and writes into its inputs.
#include "host/PluginHostParts.h"

#include <algorithm>

namespace host {

uint64_t textureChecksum(GLuint texture, int width, int height) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

void PluginHost::SetEntryState(const EntryState* state) {
    entry_ = state;
    entryFindings_.clear();
    if (!state && gl_ && gl_->context) {
        gl_->context->MakeCurrent();
        RestoreStateContract(gl_->target);
    }
}

void PluginHost::ForgetReported() {
    reported_.clear();
}

Status PluginHost::checkAfter(uint32_t code) {
    if (!gl_ || !gl_->context || options_.checks == Checks::Off) return {};
    std::vector<std::string> problems;
    std::vector<std::string> errors;
    for (GLenum e = glGetError(), n = 0; e != GL_NO_ERROR && n < 8; e = glGetError(), ++n)
        errors.push_back(GLErrorName(e));
    if (!errors.empty()) {
        std::string text = std::string(FunctionName(code)) + " raised ";
        for (size_t i = 0; i < errors.size(); ++i) text += (i ? ", " : "") + errors[i];
        problems.push_back(text);
    }
    const auto departures = entry_ ? std::vector<std::string>() : CheckStateContract(gl_->target);
    if (entry_) {
        for (const auto& d : CheckEntryState(*entry_, gl_->target)) {
            const std::string text = std::string(FunctionName(code)) + ": " + d;
            if (std::find(entryFindings_.begin(), entryFindings_.end(), text) ==
                entryFindings_.end())
                entryFindings_.push_back(text);
        }
    }
    if (!departures.empty()) {
        std::string text = std::string(FunctionName(code)) + " broke the GL state contract: ";
        for (size_t i = 0; i < departures.size(); ++i) text += (i ? "; " : "") + departures[i];
        problems.push_back(text);
    }
    if (!problems.empty()) RestoreStateContract(gl_->target);
    // With the state the host expects back: the inputs are read as the host owns them.
    for (const std::string& written : inputWrites(code)) problems.push_back(written);
    if (problems.empty()) return {};
    std::string all;
    for (const auto& p : problems) {
        // A plugin that leaks every frame must not grow a long run without bound.
        if (violations_.size() < 1000) violations_.push_back(p);
        all += (all.empty() ? "" : "\n") + p;
        if (options_.checks == Checks::Warn &&
            std::find(reported_.begin(), reported_.end(), p) == reported_.end()) {
            reported_.push_back(p);
            log("warning: " + p);
        }
    }
    return options_.checks == Checks::Strict ? Status::Error(all) : Status();
}

// The host's input textures are the host's: a call that changes one (a copy of the host
// framebuffer into it, a render into it) spoils the host's clip for everything after it.
std::vector<std::string> PluginHost::inputWrites(uint32_t code) {
    std::vector<std::string> found;
    for (size_t i = 0; i < gl_->inputs.size(); ++i) {
        auto& in = gl_->inputs[i];
        if (!in.watched || !glIsTexture(in.texture)) continue;
        if (textureChecksum(in.texture, in.allocW, in.allocH) == in.checksum) continue;
        in.watched = false; // once per upload
        found.push_back(std::string(FunctionName(code)) + " wrote into the host's input texture " +
                        std::to_string(i) + " (its pixels changed during the call)");
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    return found;
}

} // namespace host
