// Helpers shared by the host and renderer tests: build-tree paths as the running platform
// spells them, scratch folders, and pictures with known content.
#pragma once

#include "host/Image.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace hosttest {

// Build paths are Unix paths; a Windows build run under Wine sees / as drive Z:.
inline std::string BuildPath(const char* path) {
    std::string p = path;
#ifdef _WIN32
    if (!p.empty() && p[0] == '/') {
        for (char& c : p)
            if (c == '/') c = '\\';
        p = "Z:" + p;
    }
#endif
    return p;
}

// A fresh empty folder, removed again at the end of the test.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name) {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("fxhost-" + name + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }
    size_t FileCount() const {
        size_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(path_);
             it != std::filesystem::end(it); ++it)
            n += it->is_regular_file() ? 1 : 0;
        return n;
    }

private:
    std::filesystem::path path_;
};

// Valid premultiplied noise (rgb <= a), with fully transparent and fully opaque pixels mixed in.
inline host::Image NoisePremultiplied(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    host::Image img = host::Image::Blank(w, h, host::Alpha::Premultiplied);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        const unsigned pick = rng() % 4;
        const unsigned a = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
        for (int c = 0; c < 3; ++c) img.rgba[i + size_t(c)] = uint8_t(a ? rng() % (a + 1) : 0);
        img.rgba[i + 3] = uint8_t(a);
    }
    return img;
}

} // namespace hosttest
