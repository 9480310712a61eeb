// The built-in opaque clip is only useful if it is what it stands for: footage without
// transparency in which people move and the scene behind them does not.
#include "render/Walkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

int changedPixels(const host::Image& a, const host::Image& b, int rows) {
    int changed = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < a.width; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(a.Pixel(x, y)[c] - b.Pixel(x, y)[c]));
            changed += d > 24 ? 1 : 0;
        }
    return changed;
}

TEST(Walkers, IsOpaqueEverywhereAtAnySize) {
    for (auto [w, h] : {std::pair{320, 180}, std::pair{97, 61}, std::pair{1, 1}}) {
        for (double t : {0.0, 1.3, 47.0}) {
            const host::Image img = render::RenderWalkers(w, h, t);
            ASSERT_EQ(img.width, w);
            int translucent = 0;
            for (size_t i = 3; i < img.rgba.size(); i += 4) translucent += img.rgba[i] != 255;
            EXPECT_EQ(translucent, 0) << w << "x" << h << " at " << t;
        }
    }
}

TEST(Walkers, PeopleMoveWhileTheSceneAboveThemStaysStill) {
    // Over a tenth of a second a clear share of the picture changes; the top fifth, above
    // the tallest walker's head, never does, whenever it is looked at.
    const host::Image a = render::RenderWalkers(320, 180, 1.0);
    const host::Image b = render::RenderWalkers(320, 180, 1.1);
    EXPECT_GT(changedPixels(a, b, 180), 320 * 180 / 50);
    for (double t : {0.0, 3.7, 11.2})
        EXPECT_EQ(changedPixels(a, render::RenderWalkers(320, 180, t), 36), 0) << t;
}

TEST(Walkers, IsTheSameForTheSameTime) {
    EXPECT_TRUE(render::RenderWalkers(64, 36, 0.8).rgba == render::RenderWalkers(64, 36, 0.8).rgba);
}

} // namespace
