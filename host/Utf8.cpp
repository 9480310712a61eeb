/*
 * Converts UTF-8 text to the UTF-16 the Windows API takes; built on Windows only.
 */
#include "host/Utf8.h"

#ifdef _WIN32
#include "ffgl/Windows.h"

namespace host {

std::wstring Widen(const std::string& utf8) {
    // The first call only measures; zero means empty or invalid input.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(n > 0 ? size_t(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &w[0], n);
    return w;
}

} // namespace host
#endif
