// What a host can hold against a plugin's picture: pixels it never wrote, values that are
// not finite, components outside [0, 1] and colour above alpha (premultiplied colour never
// exceeds its alpha). Half an 8-bit step of slack, so float rounding that an 8-bit host
// would never show is not counted.
#pragma once

#include "host/Image.h"

#include <cstddef>
#include <string>

namespace check {

// The colour the host framebuffer holds before the plugin draws: magenta with zero alpha,
// which no valid pixel can be, so a pixel still holding it was not written.
extern const float kUnwrittenColour[4];

struct PixelAudit {
    size_t pixels = 0;
    size_t unwritten = 0, nonFinite = 0, outOfRange = 0, aboveAlpha = 0;
    // The first offending pixel (top-left origin) and what was wrong with it.
    int x = -1, y = -1;
    float value[4] = {0, 0, 0, 0};
    const char* firstProblem = "";

    bool ok() const { return unwritten + nonFinite + outOfRange + aboveAlpha == 0; }
    // What is wrong, as bits: one cause shows the same bits in every frame it spoils.
    enum Kind : unsigned { kUnwritten = 1, kNonFinite = 2, kOutOfRange = 4, kAboveAlpha = 8 };
    unsigned Kinds() const {
        return (unwritten ? kUnwritten : 0u) | (nonFinite ? kNonFinite : 0u) |
               (outOfRange ? kOutOfRange : 0u) | (aboveAlpha ? kAboveAlpha : 0u);
    }
    // "57600 pixels valid" or "12 of 57600 pixels not finite, 3 above alpha; first at
    // (4,7): not finite (nan, 0, 0, 1)".
    std::string Describe() const;
};

PixelAudit AuditPixels(const host::FloatImage& image);

} // namespace check
