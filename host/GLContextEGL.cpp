// EGL surfaceless context (Linux).
#ifndef _WIN32
#include "host/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace host {

// The display is kept only for the context calls; nothing here terminates it once a context
// exists.
struct GLContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {
// Appends EGL's own error code to the message, when the caller asked for one.
void fail(std::string* error, const char* what) {
    if (error) *error = std::string(what) + " (EGL error " + std::to_string(eglGetError()) + ")";
}
} // namespace

std::unique_ptr<GLContext> GLContext::Create(int major, int minor, std::string* error) {
    auto impl = std::make_unique<Impl>();
    // An extension entry point, so it is looked up at run time; without it there is no way to ask
    // for the surfaceless platform.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        fail(error, "eglGetPlatformDisplayEXT missing");
        return nullptr;
    }
    impl->display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (impl->display == EGL_NO_DISPLAY || !eglInitialize(impl->display, nullptr, nullptr)) {
        fail(error, "no surfaceless EGL display");
        return nullptr;
    }
    // Binds desktop OpenGL rather than OpenGL ES for the contexts this thread creates.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        fail(error, "eglBindAPI(OpenGL) failed");
        eglTerminate(impl->display);
        return nullptr;
    }
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              major,
                              EGL_CONTEXT_MINOR_VERSION,
                              minor,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    // No config and no surface: the context is only made current without one, and drawing goes to
    // framebuffer objects.
    impl->context = eglCreateContext(impl->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (impl->context == EGL_NO_CONTEXT) {
        fail(error, "eglCreateContext failed");
        eglTerminate(impl->display);
        return nullptr;
    }
    std::unique_ptr<GLContext> ctx(new GLContext(std::move(impl)));
    // If this fails, ctx is destroyed on return and its destructor destroys the EGL context.
    if (!ctx->MakeCurrent()) {
        fail(error, "eglMakeCurrent failed");
        return nullptr;
    }
    return ctx;
}

GLContext::GLContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GLContext::~GLContext() {
    if (!impl_) return;
    // Released first, so the context is not still current on this thread when it is destroyed.
    if (eglGetCurrentContext() == impl_->context)
        eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(impl_->display, impl_->context);
    // The display stays initialised: other contexts of the process may share it.
}

bool GLContext::MakeCurrent() {
    return eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context) ==
           EGL_TRUE;
}

void GLContext::ReleaseCurrent() {
    eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* GLContext::Native() const {
    return impl_->context;
}

} // namespace host
#endif
