// Mask field passes on the driver: keying, the separable blurs and the temporal stabiliser.
#include "tests/passes/PassRig.h"

#include "EngineGLSL.h"
#include "ReferenceGLSL.h"

#include <cmath>

namespace fxtest {
namespace {

// Applies Luma to the stored premultiplied channels as they are, without dividing by alpha.
float PremultipliedLuma(Rgba c) {
    return Luma(c.r, c.g, c.b);
}

// Premultiplied noise: texels hashing under 0.2 are fully transparent, and the others have colour
// scaled by their alpha.
Image RandomPicture(int w, int h, int salt) {
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float a = Hash01(x, y, salt) < 0.2f ? 0.0f : Hash01(x, y, salt + 1);
            image.At(x, y) = {a * Hash01(x, y, salt + 2), a * Hash01(x, y, salt + 3),
                              a * Hash01(x, y, salt + 4), a};
        }
    }
    return image;
}

// The field size w x h is independent of the input's size, so the mask can run smaller than the
// picture.
Image DrawMask(const Image& input, const MaskUniforms& u, int w, int h) {
    return PassRig(glsl::mask_fs)
        .Texture("inputTexture", input)
        .Set("maxUV", u.maxUV)
        .Set("fieldTexel", u.fieldTexel)
        .Set("maskMode", u.maskMode)
        .Set("lumaKey", u.lumaKey)
        .Draw(w, h);
}

// Draws at the source's own size; the tests pass passIndex 0 with a horizontal dir and 1 with a
// vertical one.
Image DrawBlur(const Image& src, Vec2 dir, float passIndex) {
    return PassRig(glsl::blur_fs)
        .Texture("src", src)
        .Set("dir", dir)
        .Set("passIndex", passIndex)
        .Draw(src.width, src.height);
}

class MaskFieldTest : public GLTest {};

TEST_F(MaskFieldTest, MaskModesKeyAUniformPicture) {
    struct Case {
        const char* name;
        Rgba input; // premultiplied
        float maskMode, lumaKey, coverage;
    };
    // The luma cases read as a smoothstep from lumaKey - 0.04 to lumaKey + 0.04 of the
    // un-premultiplied grey. For example, 0.10 gives t = 0.25 and 3t² - 2t³ = 0.15625, and 0.07 at
    // alpha 0.5 becomes 0.14, so t = 0.75 and the result is 0.84375. The modes round to the
    // nearest of 0, 1 and 2.
    const Case cases[] = {
        {"alpha, opaque", {0.5f, 0.5f, 0.5f, 1}, 0, 0.12f, 1},
        {"alpha, half covered", {0.1f, 0.2f, 0.3f, 0.5f}, 0, 0.12f, 0.5f},
        {"alpha, transparent", {0, 0, 0, 0}, 0, 0.12f, 0},
        {"luma key, below the ramp", {0.07f, 0.07f, 0.07f, 1}, 1, 0.12f, 0},
        {"luma key, ramp foot", {0.08f, 0.08f, 0.08f, 1}, 1, 0.12f, 0},
        {"luma key, quarter way", {0.10f, 0.10f, 0.10f, 1}, 1, 0.12f, 0.15625f},
        {"luma key, at the key", {0.12f, 0.12f, 0.12f, 1}, 1, 0.12f, 0.5f},
        {"luma key, ramp top", {0.16f, 0.16f, 0.16f, 1}, 1, 0.12f, 1},
        {"luma key, keys straight colour", {0.07f, 0.07f, 0.07f, 0.5f}, 1, 0.12f, 0.84375f},
        {"luma key, follows the key", {0.3f, 0.3f, 0.3f, 1}, 1, 0.3f, 0.5f},
        {"luma key, transparent bright pixel", {0.9f, 0.9f, 0.9f, 0}, 1, 0.12f, 0},
        {"luma key, alpha under 1e-4", {5e-5f, 5e-5f, 5e-5f, 5e-5f}, 1, 0.12f, 0},
        {"full frame ignores alpha", {0, 0, 0, 0}, 2, 0.12f, 1},
        {"mode 0.6 rounds to luma key", {0.12f, 0.12f, 0.12f, 1}, 0.6f, 0.12f, 0.5f},
        {"mode 1.4 rounds to luma key", {0.12f, 0.12f, 0.12f, 1}, 1.4f, 0.12f, 0.5f},
        {"mode 1.6 rounds to full frame", {0.12f, 0.12f, 0.12f, 0.3f}, 1.6f, 0.12f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaskUniforms u;
        u.fieldTexel = {1.0f / 4, 1.0f / 2};
        u.maskMode = c.maskMode;
        u.lumaKey = c.lumaKey;
        // Luma is premultiplied: zero where alpha is too small to un-premultiply.
        float luma = c.input.a > 1e-4f ? PremultipliedLuma(c.input) : 0.0f;
        // Every input texel is the same, so the field's r is the coverage and its a is the luma
        // whatever positions the 4 x 2 draw samples.
        ExpectImageNear(DrawMask(Image(4, 4, c.input), u, 4, 2),
                        Image(4, 2, {c.coverage, 0, 0, luma}), 1e-5f, c.name);
    }
}

TEST_F(MaskFieldTest, MaskReadsOnlyTheClampedVisiblePicture) {
    // 12 x 9 visible in a 16 x 12 allocation; the spare texels are opaque white so that a tap
    // landing there would show.
    Image input = RandomPicture(16, 12, 11);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if (x >= 12 || y >= 9) input.At(x, y) = {1, 1, 1, 1};
    for (float mode : {0.0f, 1.0f, 2.0f}) {
        MaskUniforms u;
        u.maxUV = {12.0f / 16, 9.0f / 12};
        // A 10 x 6 field over the 12 x 9 visible area, so field texels do not line up with input
        // texels and taps fall near the visible edge.
        u.fieldTexel = {1.0f / 10, 1.0f / 6};
        u.maskMode = mode;
        u.lumaKey = 0.3f;
        Image want = Evaluate(10, 6, [&](Vec2 uv) { return ReferenceMask(input, uv, u); });
        ExpectImageNear(DrawMask(input, u, 10, 6), want, 2e-5f,
                        "mask mode " + std::to_string(int(mode)));
    }
}

TEST_F(MaskFieldTest, BlurOfAConstantStaysConstant) {
    const Rgba field{0.7f, 0.4f, 0.9f, 0.3f};
    struct Case {
        const char* name;
        Vec2 dir;
        float passIndex;
        Rgba want;
    };
    const Case cases[] = {
        {"horizontal blurs r into g and b", {1.0f / 12, 0}, 0, {0.7f, 0.7f, 0.7f, 0.3f}},
        {"vertical blurs g and b", {0, 1.0f / 6}, 1, {0.7f, 0.4f, 0.9f, 0.3f}},
    };
    for (const Case& c : cases)
        ExpectImageNear(DrawBlur(Image(12, 6, field), c.dir, c.passIndex), Image(12, 6, c.want),
                        1e-6f, c.name);
}

TEST_F(MaskFieldTest, BlurSpreadsASingleTexelWithNormalisedGaussianWeights) {
    float smallSum = 0, largeSum = 0;
    // The small kernel has nine taps, exp(-i²/8), normalised by their sum.
    for (int i = -4; i <= 4; ++i) smallSum += std::exp(-i * i / 8.0f);
    for (int i = -7; i <= 7; ++i) largeSum += std::exp(-i * i / 32.0f);
    auto smallWeight = [&](int d) {
        return std::abs(d) <= 4 ? std::exp(-d * d / 8.0f) / smallSum : 0;
    };
    auto largeWeight = [&](int d) {
        // The large kernel steps 3 texels: only multiples of 3 out to 21 are reached.
        return d % 3 == 0 && std::abs(d) <= 21 ? std::exp(-(d / 3) * (d / 3) / 32.0f) / largeSum
                                               : 0;
    };

    // Horizontal: a spike in r of a 64 x 1 row; g and b hold noise the pass must not read.
    Image row(64, 1);
    for (int x = 0; x < 64; ++x)
        row.At(x, 0) = {x == 30 ? 1.0f : 0.0f, Hash01(x, 0, 1), Hash01(x, 0, 2), 0.25f};
    Image h = DrawBlur(row, {1.0f / 64, 0}, 0);
    for (int x = 0; x < 64; ++x) {
        SCOPED_TRACE("horizontal, texel " + std::to_string(x));
        EXPECT_NEAR(h.At(x, 0).r, row.At(x, 0).r, 1e-6f);
        EXPECT_NEAR(h.At(x, 0).g, smallWeight(x - 30), 1e-6f);
        EXPECT_NEAR(h.At(x, 0).b, largeWeight(x - 30), 1e-6f);
        EXPECT_NEAR(h.At(x, 0).a, 0.25f, 1e-6f);
    }

    // Vertical: separate spikes in g and b of a 1 x 64 column; r holds noise.
    Image column(1, 64);
    for (int y = 0; y < 64; ++y)
        column.At(0, y) = {Hash01(0, y, 3), y == 20 ? 1.0f : 0.0f, y == 40 ? 1.0f : 0.0f, 0.5f};
    Image v = DrawBlur(column, {0, 1.0f / 64}, 1);
    for (int y = 0; y < 64; ++y) {
        SCOPED_TRACE("vertical, texel " + std::to_string(y));
        EXPECT_NEAR(v.At(0, y).r, column.At(0, y).r, 1e-6f);
        EXPECT_NEAR(v.At(0, y).g, smallWeight(y - 20), 1e-6f);
        EXPECT_NEAR(v.At(0, y).b, largeWeight(y - 40), 1e-6f);
    }
}

TEST_F(MaskFieldTest, BlurPairMatchesReferenceUpToTheEdges) {
    Image mask(24, 14);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 24; ++x) mask.At(x, y) = {Hash01(x, y, 7), 0, 0, Hash01(x, y, 8)};
    Vec2 dx{1.0f / 24, 0}, dy{0, 1.0f / 14};
    Image h = DrawBlur(mask, dx, 0);
    ExpectImageNear(h, Evaluate(24, 14, [&](Vec2 uv) { return ReferenceBlur(mask, uv, dx, 0); }),
                    1e-5f, "horizontal");
    // The vertical pass is fed the drawn horizontal result, and its reference uses the same image,
    // so errors from the first pass do not carry into the second comparison.
    Image v = DrawBlur(h, dy, 1);
    ExpectImageNear(v, Evaluate(24, 14, [&](Vec2 uv) { return ReferenceBlur(h, uv, dy, 1); }),
                    1e-5f, "vertical");
}

TEST_F(MaskFieldTest, FieldStabiliserLowPassesSmallChangesAndPassesJumps) {
    // The expected value prev + change × (amin + smoothstep(0.06, 0.35, |change|)) for prev 0.4, a
    // change of 0.2 and amin 0.1. A change of 0.04 gets a smoothstep of 0, which is why the small
    // cases expect 0.5 ± 0.28 × 0.04 = 0.5112 or 0.4888.
    float mid = 0.4f + 0.2f * (0.1f + Smoothstep(0.06f, 0.35f, 0.2f));
    struct Case {
        const char* name;
        Rgba cur, prev;
        float amin, warm;
        Rgba want;
    };
    const Case cases[] = {
        {"warm-up passes cur",
         {0.2f, 0.4f, 0.6f, 0.8f},
         {0.25f, 0.45f, 0.55f, 0.75f},
         0.28f,
         0,
         {0.2f, 0.4f, 0.6f, 0.8f}},
        {"small rise low-passed by amin",
         {0.54f, 0.54f, 0.54f, 0.54f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         0.28f,
         1,
         {0.5112f, 0.5112f, 0.5112f, 0.5112f}},
        {"small fall low-passed by amin",
         {0.46f, 0.46f, 0.46f, 0.46f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         0.28f,
         1,
         {0.4888f, 0.4888f, 0.4888f, 0.4888f}},
        {"amin 1 follows cur",
         {0.54f, 0.1f, 0.9f, 0.3f},
         {0.5f, 0.2f, 0.8f, 0.4f},
         1,
         1,
         {0.54f, 0.1f, 0.9f, 0.3f}},
        {"jump above 0.35 passes",
         {0.8f, 0.0f, 0.9f, 1},
         {0.4f, 0.5f, 0.1f, 0.6f},
         0.1f,
         1,
         {0.8f, 0.0f, 0.9f, 1}},
        {"mid change partly passes",
         {0.6f, 0.6f, 0.6f, 0.6f},
         {0.4f, 0.4f, 0.4f, 0.4f},
         0.1f,
         1,
         {mid, mid, mid, mid}},
        {"channels blend independently",
         {0.54f, 0.9f, 0.5f, 0.2f},
         {0.5f, 0.4f, 0.5f, 0.2f},
         0.28f,
         1,
         {0.5112f, 0.9f, 0.5f, 0.2f}},
    };
    for (const Case& c : cases) {
        Image out = PassRig(glsl::field_stab_fs)
                        .Texture("curTex", Image(2, 1, c.cur))
                        .Texture("prevTex", Image(2, 1, c.prev))
                        .Set("amin", c.amin)
                        .Set("warm", c.warm)
                        .Draw(2, 1);
        // Two texels of a uniform field, so the result does not depend on where the pass samples.
        ExpectImageNear(out, Image(2, 1, c.want), 1e-5f, c.name);
    }
}

} // namespace
} // namespace fxtest
