// The host's GL side: its context (its own or a shared one) with the entry points loaded,
// and the framebuffer the plugin draws into.
#include "host/PluginHostParts.h"

#include <algorithm>
#include <iterator>

namespace host {

// Returns null until ensureContext has succeeded, because gl_ stays empty or is reset whenever
// setting up the context fails.
std::shared_ptr<GLContext> PluginHost::Context() const {
    return gl_ ? gl_->context : nullptr;
}

// Once a context exists, this returns at once without making it current again, so callers make it
// current themselves. On any failure gl_ is reset, so the next call starts again with fresh
// resources. A context supplied in options_ is used in place of creating a 4.1 core context.
Status PluginHost::ensureContext() {
    if (gl_ && gl_->context) return {};
    gl_ = std::make_unique<GLResources>();
    std::string why;
    if (options_.context) {
        gl_->context = options_.context;
        gl_->context->MakeCurrent();
    } else {
        gl_->context = GLContext::Create(4, 1, &why);
    }
    if (!gl_->context) {
        gl_.reset();
        return Status::Error("no OpenGL 4.1 core context: " + why);
    }
    if (!fxgl::Load()) {
        gl_.reset();
        return Status::Error("OpenGL entry points failed to load");
    }
    return {};
}

// Needs gl_ from a successful ensureContext and a current context. A repeat size, such as 640x480
// twice, returns early. A new size gives the same texture new storage and reuses the framebuffer.
Status PluginHost::ensureTarget(int width, int height) {
    auto& g = *gl_;
    if (g.target.fbo && g.outputWidth == width && g.outputHeight == height) return {};
    if (!g.outputTexture) glGenTextures(1, &g.outputTexture);
    glBindTexture(GL_TEXTURE_2D, g.outputTexture);
    if (options_.floatOutput)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unbinding leaves the active unit's 2D binding at 0, as the state contract expects.
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!g.target.fbo) glGenFramebuffers(1, &g.target.fbo);
    // The framebuffer stays bound, so the plugin is called with the host's target current.
    glBindFramebuffer(GL_FRAMEBUFFER, g.target.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.outputTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // This also catches an error from the allocation above, such as a size the driver refuses. In
    // that case the recorded size is left unchanged, so the next call tries again.
    const GLenum error = glGetError();
    if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR)
        return Status::Error("cannot make a " + std::to_string(width) + "x" +
                             std::to_string(height) + " output framebuffer");
    g.outputWidth = width;
    g.outputHeight = height;
    // The viewport is kept in target so that CheckStateContract and RestoreStateContract can
    // compare against it and put it back.
    g.target.viewport[0] = 0;
    g.target.viewport[1] = 0;
    g.target.viewport[2] = width;
    g.target.viewport[3] = height;
    glViewport(0, 0, width, height);
    // A clear colour of the host's own stays set across every call, so that a plugin that
    // leaves another one behind shows.
    std::copy(std::begin(kHostClearColour), std::end(kHostClearColour), g.target.clearColour);
    glClearColor(kHostClearColour[0], kHostClearColour[1], kHostClearColour[2],
                 kHostClearColour[3]);
    return {};
}

} // namespace host
