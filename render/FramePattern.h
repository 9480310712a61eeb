// Numbered file names for image sequences, printf style: "shots/frame_%04d.png".
// Exactly one %d (optionally padded to a width: %04d with zeros, %4d with spaces); "%%" is a
// literal percent.
#pragma once

#include "host/Result.h"

#include <string>

namespace render {

class FramePattern {
public:
    static host::Result<FramePattern> Parse(const std::string& pattern);
    static bool LooksLikePattern(const std::string& text);
    std::string Name(int number) const;
    const std::string& Text() const { return text_; }

private:
    std::string text_, prefix_, suffix_;
    int width_ = 0;
    bool zeros_ = false; // %04d pads with zeros, %4d with spaces
};

} // namespace render
