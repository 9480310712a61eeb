// UTF-8 paths and command lines to the UTF-16 the Windows API takes: one conversion for the
// host library and the file tools. Windows only.
#pragma once

#ifdef _WIN32
#include <string>

namespace host {

// The UTF-16 form of a UTF-8 text (empty for an empty or invalid one).
std::wstring Widen(const std::string& utf8);

} // namespace host
#endif
