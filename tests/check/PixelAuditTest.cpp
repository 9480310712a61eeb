// The check command's verdict on a picture: which pixels count as unwritten, not finite,
// out of range or above alpha, with half an 8-bit step of slack and the first offender named.
#include "check/PixelAudit.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using check::AuditPixels;
using check::kUnwrittenColour;

// The picture is filled row by row with one RGBA value per pixel.
host::FloatImage picture(int w, int h, float r, float g, float b, float a) {
    host::FloatImage img;
    img.width = w;
    img.height = h;
    for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
    return img;
}

void set(host::FloatImage& img, int x, int y, float r, float g, float b, float a) {
    // Pixel (x, y) starts at float (y * width + x) * 4: (2, 1) in a 4-wide picture starts at 24.
    // The size_t casts keep the product from overflowing int.
    float* p = img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

TEST(PixelAudit, EachKindOfBadPixelIsCountedOnceAndTheFirstIsNamed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float u[4] = {kUnwrittenColour[0], kUnwrittenColour[1], kUnwrittenColour[2],
                        kUnwrittenColour[3]};
    // Each case puts one pixel at (2, 1) and gives the count expected in each category, plus text
    // that Describe must contain.
    const struct {
        float px[4];
        size_t unwritten, nonFinite, outOfRange, aboveAlpha;
        const char* text;
    } cases[] = {
        {{0.5f, 0.25f, 0.0f, 0.5f}, 0, 0, 0, 0, "12 pixels valid"},
        {{0, 0, 0, 0}, 0, 0, 0, 0, "12 pixels valid"},
        // Float rounding an 8-bit host never shows.
        {{0.501f, 0.0f, 0.0f, 0.5f}, 0, 0, 0, 0, "12 pixels valid"},
        {{u[0], u[1], u[2], u[3]}, 1, 0, 0, 0, "1 of 12 pixels not written; first at (2,1)"},
        {{nan, 0, 0, 1}, 0, 1, 0, 0, "not finite (nan, 0, 0, 1)"},
        {{0, 0, 0, inf}, 0, 1, 0, 0, "not finite"},
        {{1.01f, 1.01f, 1.01f, 1.01f}, 0, 0, 1, 0, "outside 0..1"},
        {{-0.01f, 0, 0, 0.5f}, 0, 0, 1, 0, "outside 0..1"},
        {{0.6f, 0.1f, 0.1f, 0.5f}, 0, 0, 0, 1, "with colour above alpha; first at (2,1)"},
    };
    // Slack is half an 8-bit step, about 0.00196: colour 0.501 over alpha 0.5 is 0.001 above and
    // passes, while 1.01 is 0.01 outside 0..1 and fails. With all four channels at 1.01, colour
    // equals alpha, so that pixel counts only as out of range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The background (0.2, 0.1, 0, 0.4) is valid premultiplied colour, so the pixel set at (2,
        // 1) is the only possible offender among the 4 x 3 = 12.
        auto img = picture(4, 3, 0.2f, 0.1f, 0.0f, 0.4f);
        set(img, 2, 1, c.px[0], c.px[1], c.px[2], c.px[3]);
        const auto a = AuditPixels(img);
        EXPECT_EQ(a.pixels, 12u);
        EXPECT_EQ(a.unwritten, c.unwritten);
        EXPECT_EQ(a.nonFinite, c.nonFinite);
        EXPECT_EQ(a.outOfRange, c.outOfRange);
        EXPECT_EQ(a.aboveAlpha, c.aboveAlpha);
        EXPECT_NE(a.Describe().find(c.text), std::string::npos) << a.Describe();
    }
}

TEST(PixelAudit, CountsEveryOffenderButNamesTheFirstInReadingOrder) {
    // All-zero pixels count as valid, so only the three set pixels offend.
    auto img = picture(5, 4, 0, 0, 0, 0);
    set(img, 4, 0, 1, 1, 1, 0.5f); // above alpha, first in reading order
    set(img, 0, 3, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1);
    set(img, 1, 3, 1, 1, 1, 0.5f);
    const auto a = AuditPixels(img);
    // Two pixels have colour above alpha, (4, 0) and (1, 3), and the NaN pixel is counted on its
    // own. Row 0 is read before row 3, so (4, 0) is named first despite its larger x.
    EXPECT_EQ(a.aboveAlpha, 2u);
    EXPECT_EQ(a.nonFinite, 1u);
    EXPECT_EQ(a.x, 4);
    EXPECT_EQ(a.y, 0);
    // Describe gives the counts per kind over all pixels, then the first offender's position, kind
    // and value.
    EXPECT_EQ(a.Describe(),
              "1 of 20 pixels not finite, 2 with colour above alpha; first at (4,0): colour above "
              "alpha (1, 1, 1, 0.5)");
}

} // namespace
