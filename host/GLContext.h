// An offscreen OpenGL core context for the host tools and tests.
//
// Linux: EGL on Mesa's surfaceless platform (no window, no GPU needed).
// Windows: a hidden window with a WGL core context.
// There is no default framebuffer: draw into a framebuffer object of your own.
#pragma once

#include <memory>
#include <string>

namespace host {

class GLContext {
public:
    // Creates and makes current a core context of at least the given version.
    static std::unique_ptr<GLContext> Create(int major = 4, int minor = 1,
                                             std::string* error = nullptr);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool MakeCurrent();
    void ReleaseCurrent();
    // The native context handle, as the plugin's context key sees it.
    void* Native() const;

    struct Impl;

private:
    explicit GLContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace host
