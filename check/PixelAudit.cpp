/*
 * Scans a float image pixel by pixel and counts each faulty pixel under exactly one fault. The
 * faults are checked in priority order: still holding the unwritten colour, a non-finite
 * component, a component outside 0..1 beyond the slack, then colour above alpha. The first faulty
 * pixel in row-major order (rows outer, columns inner) is kept with its values. Describe turns the
 * counts and that pixel into one sentence.
 */
#include "check/PixelAudit.h"

#include <cmath>
#include <cstdio>

namespace check {

const float kUnwrittenColour[4] = {1, 0, 1, 0};

namespace {
constexpr float kSlack = 1.0f / 510.0f;

std::string number(float v) {
    char buf[32];
    // Four significant digits, so 0.123456 prints as 0.1235.
    std::snprintf(buf, sizeof buf, "%.4g", double(v));
    return buf;
}
} // namespace

PixelAudit AuditPixels(const host::FloatImage& image) {
    PixelAudit a;
    // Multiplied as size_t so the pixel count of a large image does not wrap an int.
    a.pixels = size_t(image.width) * size_t(image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const float* p = image.Pixel(x, y);
            const char* problem = nullptr;
            // Checked first and compared exactly, so a pixel still holding the unwritten colour is
            // counted only as unwritten, even though red 1 over alpha 0 would also be colour above
            // alpha.
            if (p[0] == kUnwrittenColour[0] && p[1] == kUnwrittenColour[1] &&
                p[2] == kUnwrittenColour[2] && p[3] == kUnwrittenColour[3]) {
                ++a.unwritten;
                problem = "not written";
            } else if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) ||
                       !std::isfinite(p[3])) {
                ++a.nonFinite;
                problem = "not finite";
            } else {
                bool range = false, above = false;
                // The range test covers all four components including alpha, while the next line
                // compares only the three colour components against alpha.
                for (int c = 0; c < 4; ++c) range = range || p[c] < -kSlack || p[c] > 1 + kSlack;
                for (int c = 0; c < 3; ++c) above = above || p[c] > p[3] + kSlack;
                // Range wins over above, so (1.2, 0, 0, 0.5) adds only to outOfRange.
                if (range) {
                    ++a.outOfRange;
                    problem = "outside 0..1";
                } else if (above) {
                    ++a.aboveAlpha;
                    problem = "colour above alpha";
                }
            }
            // x starts at -1, so only the first faulty pixel is recorded.
            if (problem && a.x < 0) {
                a.x = x;
                a.y = y;
                for (int c = 0; c < 4; ++c) a.value[c] = p[c];
                a.firstProblem = problem;
            }
        }
    }
    return a;
}

std::string PixelAudit::Describe() const {
    if (ok()) return std::to_string(pixels) + " pixels valid";
    std::string text;
    auto part = [&](size_t n, const char* what) {
        if (!n) return;
        // Only the first nonzero part carries the total. For 12 not finite and 3 above alpha out
        // of 57600, this gives "12 of 57600 pixels not finite, 3 with colour above alpha".
        text += (text.empty() ? std::to_string(n) + " of " + std::to_string(pixels) + " pixels "
                              : ", " + std::to_string(n) + " ") +
                what;
    };
    part(unwritten, "not written");
    part(nonFinite, "not finite");
    part(outOfRange, "outside 0..1");
    part(aboveAlpha, "with colour above alpha");
    return text + "; first at (" + std::to_string(x) + "," + std::to_string(y) +
           "): " + firstProblem + " (" + number(value[0]) + ", " + number(value[1]) + ", " +
           number(value[2]) + ", " + number(value[3]) + ")";
}

} // namespace check
