// The built-in subject is only useful if it drives what it is for: a cut-out figure with
// soft edges, moving fast, with light and dark inside the body.
#include "render/Subject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Coverage {
    int transparent = 0, opaque = 0, partial = 0, invalid = 0;
};

Coverage coverage(const host::Image& img) {
    Coverage c;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.Pixel(x, y);
            if (p[3] == 0)
                ++c.transparent;
            else if (p[3] == 255)
                ++c.opaque;
            else
                ++c.partial;
            if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) ++c.invalid;
        }
    return c;
}

TEST(Subject, IsACutOutFigureWithSoftEdgesAgainstTransparency) {
    for (double t : {0.0, 0.37, 1.9}) {
        SCOPED_TRACE(t);
        const host::Image img = render::RenderSubject(320, 180, t);
        ASSERT_EQ(img.alpha, host::Alpha::Premultiplied);
        const Coverage c = coverage(img);
        const int total = 320 * 180;
        EXPECT_EQ(c.invalid, 0) << "premultiplied colour never exceeds alpha";
        EXPECT_GT(c.transparent, total / 2) << "mostly background";
        EXPECT_GT(c.opaque, total / 20) << "a body of some size";
        EXPECT_GT(c.partial, 200) << "anti-aliased edges and the translucent ribbon";
        // The figure stays in the picture: the border is background.
        for (int x = 0; x < 320; ++x) EXPECT_EQ(img.Pixel(x, 0)[3], 0);
    }
}

TEST(Subject, MovesFastEnoughToDriveMotionAndDebris) {
    // At 30 fps, a clear share of the body changes place from one frame to the next.
    const host::Image a = render::RenderSubject(320, 180, 1.0);
    const host::Image b = render::RenderSubject(320, 180, 1.0 + 1.0 / 30.0);
    int changed = 0, body = 0;
    for (size_t i = 3; i < a.rgba.size(); i += 4) {
        body += a.rgba[i] > 128 ? 1 : 0;
        changed += std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 128 ? 1 : 0;
    }
    EXPECT_GT(changed, body / 8) << changed << " of " << body;
}

TEST(Subject, HasLightAndDarkInsideTheBody) {
    const host::Image img = render::RenderSubject(320, 180, 0.5);
    double sum = 0, sum2 = 0;
    int n = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        if (img.rgba[i + 3] != 255) continue;
        const double luma =
            0.2126 * img.rgba[i] + 0.7152 * img.rgba[i + 1] + 0.0722 * img.rgba[i + 2];
        sum += luma;
        sum2 += luma * luma;
        ++n;
    }
    ASSERT_GT(n, 0);
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_GT(sd, 30.0) << "luminance spread inside the figure";
    EXPECT_GT(mean, 50.0);
    EXPECT_LT(mean, 200.0);
}

TEST(Subject, IsTheSameForTheSameTime) {
    EXPECT_TRUE(render::RenderSubject(64, 36, 0.8).rgba == render::RenderSubject(64, 36, 0.8).rgba);
}

} // namespace
