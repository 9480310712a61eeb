// Run-time loader for the GL function table of GL.h.
#include "ffgl/gl/GL.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#endif

// Every table pointer starts null, and Load fills them; an entry the loader could not find stays
// null.
#define FXGL_DEFINE(type, name) type fxgl_##name = nullptr;
FXGL_FUNCTIONS(FXGL_DEFINE)
#undef FXGL_DEFINE

namespace fxgl {
namespace {

using GenericProc = void (*)();

#ifdef _WIN32

HMODULE openglModule() {
    // Opened once per process on first use and never freed.
    static HMODULE module = LoadLibraryA("opengl32.dll");
    return module;
}

GenericProc lookup(const char* name) {
    PROC p = wglGetProcAddress(name);
    // Some drivers answer small integers instead of null for unknown names.
    auto bits = reinterpret_cast<intptr_t>(p);
    // opengl32 exports the core entry points that wglGetProcAddress does not answer for.
    if (bits == 0 || bits == 1 || bits == 2 || bits == 3 || bits == -1)
        p = GetProcAddress(openglModule(), name);
    return reinterpret_cast<GenericProc>(p);
}

bool prepare() {
    // wglGetProcAddress answers depend on a current context, so loading refuses without one.
    return wglGetCurrentContext() != nullptr && openglModule() != nullptr;
}

#elif defined(__APPLE__)

using GetContextFn = void* (*)();

// The system OpenGL framework exports every entry point by name, whatever the context;
// opened at run time so the plugin links nothing but libSystem.
void* openglFramework() {
    static void* library =
        dlopen("/System/Library/Frameworks/OpenGL.framework/OpenGL", RTLD_LAZY | RTLD_LOCAL);
    return library;
}

GetContextFn cglCurrentContext() {
    // The lambda runs once; later calls reuse the resolved pointer, or null if the framework or
    // symbol was missing.
    static const GetContextFn fn = [] {
        void* library = openglFramework();
        return library ? reinterpret_cast<GetContextFn>(dlsym(library, "CGLGetCurrentContext"))
                       : nullptr;
    }();
    return fn;
}

bool prepare() {
    const GetContextFn current = cglCurrentContext();
    // True only when the framework opened, CGLGetCurrentContext resolved and a context is current.
    return current && current();
}

GenericProc lookup(const char* name) {
    return reinterpret_cast<GenericProc>(dlsym(openglFramework(), name));
}

#else

using GetProcFn = GenericProc (*)(const char*);
using GetContextFn = void* (*)();

struct Api {
    void* library = nullptr;
    GetProcFn getProc = nullptr;
    GetContextFn getContext = nullptr;
};

Api openApi(const char* lib, const char* getProc, const char* getContext, bool alreadyLoaded) {
    Api api;
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in the process
    // (typically the host's), loading nothing new.
    api.library = dlopen(lib, RTLD_LAZY | RTLD_LOCAL | (alreadyLoaded ? RTLD_NOLOAD : 0));
    if (!api.library) return api;
    api.getProc = reinterpret_cast<GetProcFn>(dlsym(api.library, getProc));
    api.getContext = reinterpret_cast<GetContextFn>(dlsym(api.library, getContext));
    return api;
}

Api& eglApi() {
    static Api api = [] {
        // The library already loaded in the process is preferred; it is loaded fresh only when
        // absent.
        Api a = openApi("libEGL.so.1", "eglGetProcAddress", "eglGetCurrentContext", true);
        return a.library
                   ? a
                   : openApi("libEGL.so.1", "eglGetProcAddress", "eglGetCurrentContext", false);
    }();
    return api;
}

Api& glxApi() {
    static Api api = [] {
        Api a = openApi("libGL.so.1", "glXGetProcAddressARB", "glXGetCurrentContext", true);
        return a.library
                   ? a
                   : openApi("libGL.so.1", "glXGetProcAddressARB", "glXGetCurrentContext", false);
    }();
    return api;
}

// The API whose context is current; set by prepare().
Api* active = nullptr;

Api* currentApi() {
    // EGL is asked first; the first API reporting a current context wins, and null means neither
    // does.
    for (Api* api : {&eglApi(), &glxApi()})
        if (api->getContext && api->getContext()) return api;
    return nullptr;
}

bool prepare() {
    active = currentApi();
    return active && active->getProc;
}

GenericProc lookup(const char* name) {
    // Valid only after prepare() succeeded, which guarantees active and its getProc are non-null.
    return active->getProc(name);
}

#endif

bool loadAll() {
    if (!prepare()) {
        std::fprintf(stderr, "GL loader: no current GL context\n");
        return false;
    }
    // Every entry is tried, even after a failure, so each missing name is reported; any miss makes
    // the load fail.
    bool ok = true;
#define FXGL_LOAD(type, name)                                                                      \
    fxgl_##name = reinterpret_cast<type>(lookup(#name));                                           \
    if (!fxgl_##name) {                                                                            \
        std::fprintf(stderr, "GL loader: missing %s\n", #name);                                    \
        ok = false;                                                                                \
    }
    FXGL_FUNCTIONS(FXGL_LOAD)
#undef FXGL_LOAD
    return ok;
}

} // namespace

bool Load() {
    // A C++ local static initialises once even under concurrent first calls; the table keeps the
    // pointers from whichever context was current then.
    static const bool loaded = loadAll();
    return loaded;
}

namespace {
// Per thread, so a test's key never leaks into other threads.
thread_local void* testKey = nullptr;

void* nativeContext() {
#ifdef _WIN32
    return reinterpret_cast<void*>(wglGetCurrentContext());
#elif defined(__APPLE__)
    const GetContextFn current = cglCurrentContext();
    return current ? current() : nullptr;
#else
    Api* api = currentApi();
    return api ? api->getContext() : nullptr;
#endif
}
} // namespace

void* CurrentContext() {
    void* context = nativeContext();
    // The test key replaces only a real current context; with none current the answer stays null.
    return context && testKey ? testKey : context;
}

namespace {
// Generations of keys whose contexts were found gone; every other key is at generation 0.
std::mutex retiredMutex;
// Lets generationOf skip the lock and the scan until the first retirement.
std::atomic<bool> anyRetired{false};
std::vector<std::pair<void*, unsigned long>>& retired() {
    static std::vector<std::pair<void*, unsigned long>> keys;
    return keys;
}
// A linear scan, one entry per key ever retired.
unsigned long generationOf(void* key) {
    if (!anyRetired) return 0;
    std::lock_guard<std::mutex> lock(retiredMutex);
    for (const auto& k : retired())
        if (k.first == key) return k.second;
    return 0;
}
// A counter rather than a flag, so scopes nest: ContextGone stays true until the outermost ends.
thread_local int goneScopes = 0;
} // namespace

ContextRecord CurrentContextRecord() {
    ContextRecord r;
    r.key = CurrentContext();
    if (r.key) r.generation = generationOf(r.key);
    return r;
}

bool IsCurrent(const ContextRecord& record) {
    // Example: a record (K, 0) taken before K was retired fails once K is at generation 1, even if
    // K is current again.
    return record.key && CurrentContext() == record.key &&
           generationOf(record.key) == record.generation;
}

bool RetireContext(const ContextRecord& record) {
    if (!record.key) return false;
    std::lock_guard<std::mutex> lock(retiredMutex);
    auto& keys = retired();
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const auto& k) { return k.first == record.key; });
    // Example: the first retire of (K, 0) adds (K, 1) and returns true; a second (K, 0) sees 1 !=
    // 0 and returns false; a new context with key K records generation 1, and retiring it makes 2.
    const unsigned long current = it == keys.end() ? 0 : it->second;
    if (current != record.generation) return false;
    if (it == keys.end())
        keys.emplace_back(record.key, 1);
    else
        ++it->second;
    anyRetired = true;
    return true;
}

ContextGoneScope::ContextGoneScope() {
    ++goneScopes;
}
ContextGoneScope::~ContextGoneScope() {
    --goneScopes;
}
bool ContextGone() {
    return goneScopes > 0;
}

void SetContextKeyForTesting(void* key) {
    testKey = key;
}

} // namespace fxgl
