// A shared library opened by path: dlopen on Linux, LoadLibrary on Windows. Closing
// happens when the object goes away.
#pragma once

#include "host/Result.h"

#include <memory>
#include <string>

namespace host {

class Library {
public:
    static Result<std::unique_ptr<Library>> Open(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // nullptr when the library does not export `name`.
    void* Symbol(const char* name) const;

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace host
