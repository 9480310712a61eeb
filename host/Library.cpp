// Platform halves of Library.
#include "host/Library.h"
#include "host/Utf8.h"

#ifdef _WIN32
#include "ffgl/Windows.h"
#else
#include <dlfcn.h>
#endif

namespace host {

#ifdef _WIN32

namespace {

// Turns the thread's last Windows error into text with FormatMessageA and trims the newline,
// carriage return and spaces at the end of system messages. When no message comes back (n is 0),
// the text falls back to the numeric code. It must run right after the failing call, before
// another API call can replace the last error.
std::string lastErrorText() {
    const DWORD code = GetLastError();
    char buf[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, buf, sizeof buf, nullptr);
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}
} // namespace

// Widens the UTF-8 path and makes it absolute, because LOAD_WITH_ALTERED_SEARCH_PATH searches the
// folder of the loaded file for its dependent DLLs. If GetFullPathNameW fails (0) or needs 4096 or
// more characters, the path is loaded as given.
Result<std::unique_ptr<Library>> Library::Open(const std::string& path) {
    // Look for the plugin's own dependencies beside it, as hosts do; that search needs a
    // full path.
    const std::wstring wide = Widen(path);
    wchar_t full[4096] = {};
    const DWORD n = GetFullPathNameW(wide.c_str(), 4096, full, nullptr);
    const std::wstring absolute = n > 0 && n < 4096 ? std::wstring(full, n) : wide;
    HMODULE h = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) return Status::Error("cannot load " + path + ": " + lastErrorText());
    return std::unique_ptr<Library>(new Library(reinterpret_cast<void*>(h)));
}

Library::~Library() {
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

// GetProcAddress answers null for a missing export, which passes through as the null the header
// promises.
void* Library::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else

// A bare name such as "fx.so" becomes "./fx.so", relative to the working directory. RTLD_NOW
// resolves every symbol at load, so a missing one fails here with dlerror's text rather than at a
// later call. RTLD_LOCAL keeps the plugin's exports, plugMain among them, out of the global
// namespace, where a second plugin's could collide.
Result<std::unique_ptr<Library>> Library::Open(const std::string& path) {
    // A path without a slash would search the system; a plugin is always named by path.
    const std::string named = path.find('/') == std::string::npos ? "./" + path : path;
    void* h = dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        return Status::Error("cannot load " + path + ": " + (why ? why : "unknown dlopen error"));
    }
    return std::unique_ptr<Library>(new Library(h));
}

Library::~Library() {
    dlclose(handle_);
}

void* Library::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

#endif

} // namespace host
