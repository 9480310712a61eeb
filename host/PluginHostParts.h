// What the files of PluginHost share: the GL objects a host owns, and how a plugin's
// answers are read.
#pragma once

#include "ffgl/gl/GL.h"
#include "host/GLContext.h"
#include "host/GLState.h"
#include "host/PluginHost.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace host {

struct PluginHost::GLResources {
    std::shared_ptr<GLContext> context; // shared with other hosts when HostOptions say so
    HostTarget target;
    GLuint outputTexture = 0;
    int outputWidth = 0, outputHeight = 0;
    struct Input {
        GLuint texture = 0;
        int width = 0, height = 0;  // visible picture
        int allocW = 0, allocH = 0; // texture storage
        uint64_t checksum = 0;      // of the storage as uploaded, to catch writes into it
        bool watched = false;
    };
    std::vector<Input> inputs;

    void release() {
        for (auto& in : inputs)
            if (in.texture) glDeleteTextures(1, &in.texture);
        inputs.clear();
        if (target.fbo) glDeleteFramebuffers(1, &target.fbo);
        if (outputTexture) glDeleteTextures(1, &outputTexture);
        target.fbo = 0;
        outputTexture = 0;
    }
};

inline bool failed(FFMixed m) {
    return m.UIntValue == FF_FAIL;
}
inline bool failedPointer(FFMixed m) {
    return m.UIntValue == FF_FAIL || m.PointerValue == nullptr;
}

// Bytes behind every string buffer handed to a plugin.
constexpr size_t kStringSlack = 1024;

inline std::string boundedString(const char* text, size_t limit) {
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

// FNV-1a of a texture's RGBA8 storage: an input the plugin wrote into shows a new sum.
uint64_t textureChecksum(GLuint texture, int width, int height);

} // namespace host
