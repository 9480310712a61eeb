// A bounded view of a file's bytes: every read names its offset and fails, instead of
// reading past the end, when the file is too short. Offsets from the file are never trusted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace inspect {

class Bytes {
public:
    Bytes() = default;
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }

    bool Has(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
    // A part of the view; empty when it does not fit.
    Bytes Sub(uint64_t at, uint64_t n) const {
        return Has(at, n) ? Bytes(data_ + at, size_t(n)) : Bytes();
    }

    bool U8(uint64_t at, uint8_t* v) const {
        if (!Has(at, 1)) return false;
        *v = data_[at];
        return true;
    }
    template <typename T> bool Le(uint64_t at, T* v) const {
        if (!Has(at, sizeof(T))) return false;
        uint64_t x = 0;
        for (size_t i = 0; i < sizeof(T); ++i) x |= uint64_t(data_[at + i]) << (8 * i);
        *v = T(x);
        return true;
    }
    template <typename T> bool Be(uint64_t at, T* v) const {
        if (!Has(at, sizeof(T))) return false;
        uint64_t x = 0;
        for (size_t i = 0; i < sizeof(T); ++i) x = (x << 8) | data_[at + i];
        *v = T(x);
        return true;
    }
    template <typename T> bool Get(uint64_t at, T* v, bool bigEndian) const {
        return bigEndian ? Be(at, v) : Le(at, v);
    }
    // A NUL-terminated string of at most `max` bytes; false when it runs off the end or
    // is longer.
    bool CString(uint64_t at, std::string* s, size_t max = 4096) const {
        if (at >= size_) return false;
        const size_t n = std::min<uint64_t>(max + 1, size_ - at);
        const void* end = std::memchr(data_ + at, 0, n);
        if (!end) return false;
        s->assign(reinterpret_cast<const char*>(data_ + at),
                  static_cast<const uint8_t*>(end) - (data_ + at));
        return true;
    }
    bool Contains(const std::string& text) const {
        if (text.empty() || text.size() > size_) return false;
        const uint8_t* p = data_;
        const uint8_t* end = data_ + size_ - text.size() + 1;
        while (p < end) {
            p = static_cast<const uint8_t*>(std::memchr(p, text[0], size_t(end - p)));
            if (!p) return false;
            if (std::memcmp(p, text.data(), text.size()) == 0) return true;
            ++p;
        }
        return false;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace inspect
