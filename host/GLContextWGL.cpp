// WGL context in a hidden window (Windows). A core context needs
// wglCreateContextAttribsARB, which only a current legacy context can hand out, so a
// throwaway legacy context comes first.
#ifdef _WIN32
#include "host/GLContext.h"

#include "ffgl/Windows.h"

namespace host {

// Owns the window, its device context and the GL context. The destructor frees them in reverse
// order of creation, so each failed step of Create cleans up by simply returning.
struct GLContext::Impl {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    ~Impl() {
        if (context) {
            if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
        }
        if (window) {
            if (dc) ReleaseDC(window, dc);
            DestroyWindow(window);
        }
    }
};

namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kContextMajorVersion = 0x2091;
// Attribute tokens passed to wglCreateContextAttribsARB; the array built from them ends with 0.
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

// One class name for every hidden window of the process.
const wchar_t kWindowClass[] = L"OrvFxHostGL";

// Registers the class once per process, through the static's initialiser. A class already
// registered also counts as success.
bool registerClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        // CS_OWNDC gives each window a device context of its own, so the pixel format set below
        // stays with the DC that GetDC returns.
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

void fail(std::string* error, const std::string& what) {
    if (error) *error = what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

} // namespace

std::unique_ptr<GLContext> GLContext::Create(int major, int minor, std::string* error) {
    if (!registerClass()) {
        fail(error, "cannot register the window class");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // Never shown: it only lends its device context a pixel format.
    impl->window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!impl->window) {
        fail(error, "cannot create the hidden window");
        return nullptr;
    }
    impl->dc = GetDC(impl->window);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(impl->dc, &pfd);
    // A window's pixel format can be set only once, which is why each context gets its own window.
    if (!format || !SetPixelFormat(impl->dc, format, &pfd)) {
        fail(error, "no usable pixel format");
        return nullptr;
    }
    HGLRC legacy = wglCreateContext(impl->dc);
    // wglGetProcAddress returns entry points only while a context is current, so the legacy
    // context must be made current first.
    if (!legacy || !wglMakeCurrent(impl->dc, legacy)) {
        if (legacy) wglDeleteContext(legacy);
        fail(error, "wglCreateContext failed");
        return nullptr;
    }
    // Through a generic function type: PROC and the real signature are unrelated types.
    auto createAttribs = reinterpret_cast<CreateContextAttribsFn>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
    const int attribs[] = {
        kContextMajorVersion,   major, kContextMinorVersion, minor, kContextProfileMask,
        kContextCoreProfileBit, 0};
    // Created with no shared context. The legacy one is released and deleted whether or not this
    // succeeded.
    impl->context = createAttribs ? createAttribs(impl->dc, nullptr, attribs) : nullptr;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!impl->context) {
        fail(error, createAttribs ? "wglCreateContextAttribsARB refused a core context"
                                  : "wglCreateContextAttribsARB missing");
        return nullptr;
    }
    std::unique_ptr<GLContext> ctx(new GLContext(std::move(impl)));
    // On failure ctx's Impl destructor deletes the core context and the window.
    if (!ctx->MakeCurrent()) {
        fail(error, "wglMakeCurrent failed");
        return nullptr;
    }
    return ctx;
}

GLContext::GLContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GLContext::~GLContext() = default;

bool GLContext::MakeCurrent() {
    // Skips the driver call when this context is already current on the thread.
    if (wglGetCurrentContext() == impl_->context) return true;
    return wglMakeCurrent(impl_->dc, impl_->context) == TRUE;
}

void GLContext::ReleaseCurrent() {
    wglMakeCurrent(nullptr, nullptr);
}

void* GLContext::Native() const {
    return impl_->context;
}

} // namespace host
#endif
