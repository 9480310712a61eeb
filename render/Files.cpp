// File helpers; paths are UTF-8 on every platform.
#include "render/Files.h"
#include "host/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "ffgl/Windows.h"
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace render {
namespace {

// On Windows the UTF-8 text is widened so non-ASCII paths open correctly; elsewhere the bytes are
// used as they are.
fs::path toPath(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(host::Widen(utf8));
#else
    return fs::path(utf8);
#endif
}

std::string fromPath(const fs::path& p) {
#ifdef _WIN32
    const std::wstring w = p.wstring();
    // The first call only measures the UTF-8 length; the second fills a string of that size.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), &s[0], n, nullptr, nullptr);
    return s;
#else
    return p.string();
#endif
}

// Binary mode, so no newline translation happens on Windows.
FILE* openFile(const std::string& path, bool write) {
#ifdef _WIN32
    return _wfopen(toPath(path).c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

} // namespace

// The file is read in 64 KiB chunks until fread returns 0; ferror then tells a read error from end
// of file. An empty file gives an empty vector.
host::Result<std::vector<uint8_t>> ReadFile(const std::string& path) {
    FILE* f = openFile(path, false);
    if (!f) return host::Status::Error("cannot read " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return host::Status::Error("cannot read " + path + ": read error");
    return bytes;
}

host::Status WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary file sits in the same folder as the target, so the rename below stays on one
    // file system.
    const std::string temp = path + ".part";
    FILE* f = openFile(temp, true);
    if (!f) return host::Status::Error("cannot write " + path + ": " + std::strerror(errno));
    // An empty vector skips fwrite and produces an empty file.
    const bool wrote =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // errno is saved before fclose can change it; if the write succeeded but the close failed, the
    // close's errno is reported instead.
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!wrote || !closed) {
        fs::remove(toPath(temp), ec);
        return host::Status::Error("cannot write " + path + ": " +
                                   std::strerror(wrote ? errno : err));
    }
    // On failure the temporary file is removed and the target is left as it was.
    fs::rename(toPath(temp), toPath(path), ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(toPath(temp), ignored);
        return host::Status::Error("cannot write " + path + ": " + ec.message());
    }
    return {};
}

host::Status EnsureWritableDirectory(const std::string& dir) {
    // An empty name means the current folder.
    const fs::path p = toPath(dir.empty() ? "." : dir);
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
        fs::create_directories(p, ec);
        // create_directories can report no error while a file of that name stays in place, so the
        // folder is checked again.
        if (ec || !fs::is_directory(p))
            return host::Status::Error("cannot create folder " + dir + ": " +
                                       (ec ? ec.message() : "a file of that name is in the way"));
    }
    // Creating and removing a file is the only test that holds for every file system.
    const std::string probe = fromPath(p / ".fxrender-write-test");
    FILE* f = openFile(probe, true);
    if (!f)
        return host::Status::Error("cannot write to folder " + dir + ": " + std::strerror(errno));
    std::fclose(f);
    // A failure to remove the probe is ignored; the write test has already passed.
    fs::remove(toPath(probe), ec);
    return {};
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(toPath(path), ec);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(toPath(path), ec);
}

std::vector<std::string> PngFilesIn(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    // Listing stops quietly at the first error, so an unreadable folder gives an empty or partial
    // list.
    for (fs::directory_iterator it(toPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string ext = fromPath(it->path().extension());
        // The extension is lowercased, so .PNG and .Png count too.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".png") files.push_back(fromPath(it->path()));
    }
    // Sorted by full path, byte by byte, so frame_10 comes before frame_9 unless the numbers are
    // zero-padded.
    std::sort(files.begin(), files.end());
    return files;
}

std::string ExecutableDir() {
#ifdef _WIN32
    wchar_t buf[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
    // A path of 4096 characters or more may be truncated and is treated as unknown.
    if (n == 0 || n >= 4096) return "";
    return fromPath(fs::path(std::wstring(buf, n)).parent_path());
#else
    std::error_code ec;
    // Where /proc/self/exe cannot be read, the folder is unknown.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "" : exe.parent_path().string();
#endif
}

} // namespace render
