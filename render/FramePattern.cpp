/*
 * Turns a printf-like frame name such as frame_%04d.png into a prefix, a width, a zero-padding
 * flag and a suffix, then builds names from frame numbers. LooksLikePattern picks out text that
 * should go through Parse. Only a successfully parsed pattern should be used to call Name.
 */
#include "render/FramePattern.h"

#include <cctype>

namespace render {

// %% is a literal percent sign; any other % counts, even an invalid one, so that Parse can report
// the problem.
bool FramePattern::LooksLikePattern(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

host::Result<FramePattern> FramePattern::Parse(const std::string& pattern) {
    FramePattern p;
    p.text_ = pattern;
    bool seen = false;
    // Text goes into the prefix until the one conversion is seen, then into the suffix; %% is
    // stored as a single %.
    std::string* part = &p.prefix_;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *part += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        int width = 0;
        // Zero padding applies only when the width starts with 0; %4d pads with spaces.
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
            width = width * 10 + (pattern[j++] - '0');
        // A second conversion, a width over 12, or anything other than d after the digits is
        // rejected.
        if (j >= pattern.size() || pattern[j] != 'd' || seen || width > 12)
            return host::Result<FramePattern>::Error("bad frame pattern '" + pattern +
                                                     "': use one %d or %0Nd, e.g. frame_%04d.png");
        seen = true;
        p.width_ = width;
        p.zeros_ = zeros;
        part = &p.suffix_;
        i = j;
    }
    if (!seen)
        return host::Result<FramePattern>::Error("frame pattern '" + pattern + "' has no %d");
    return p;
}

std::string FramePattern::Name(int number) const {
    // Width 4 with zeros: 7 gives 0007 and -7 gives -007, since the sign counts toward the width
    // and the zeros follow it. Without zeros, -7 gives "  -7".
    std::string digits = std::to_string(number < 0 ? -number : number);
    if (number < 0 && !zeros_) digits.insert(0, 1, '-');
    if (int(digits.size()) < width_ - (number < 0 && zeros_ ? 1 : 0))
        digits.insert(0, size_t(width_ - (number < 0 && zeros_ ? 1 : 0)) - digits.size(),
                      zeros_ ? '0' : ' ');
    if (number < 0 && zeros_) digits.insert(0, 1, '-');
    return prefix_ + digits + suffix_;
}

} // namespace render
