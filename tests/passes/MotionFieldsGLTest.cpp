// Input stabiliser, reveal field and motion field passes on the driver.
#include "tests/passes/PassRig.h"

#include "EngineGLSL.h"
#include "ReferenceGLSL.h"

#include <algorithm>
#include <cmath>

namespace fxtest {
namespace {

// Checks three engine passes drawn on the GPU through PassRig (the input stabiliser, the reveal
// field and the motion field) against hand-worked texel values and against the CPU Reference*
// functions. Each Draw* helper binds its images as textures on successive units, sets the pass
// uniforms by name and draws a full quad, returning the read-back picture. The hand-worked cases
// use uniform pictures so that filtering cannot change a tap. The larger cases fill images from
// Hash01 and compare every texel with Evaluate() of the matching reference. The reveal and motion
// cases feed a pass its own output as the next frame's history.
Rgba Grey(float straight, float alpha) {
    return {straight * alpha, straight * alpha, straight * alpha, alpha};
}

Rgba Premultiply(float r, float g, float b, float a) {
    return {r * a, g * a, b * a, a};
}

// The output takes the size of `input`, so it matches `prev` only when the two are allocated
// alike.
Image DrawInputStab(const Image& input, const Image& prev, float amin, float warm) {
    return PassRig(glsl::input_stab_fs)
        .Texture("inputTexture", input)
        .Texture("prevTex", prev)
        .Set("amin", amin)
        .Set("warm", warm)
        .Draw(input.width, input.height);
}

Image DrawReveal(const Image& cur, const Image& prev, const Image& hist, const RevealUniforms& u) {
    return PassRig(glsl::reveal_fs)
        .Texture("curTex", cur)
        .Texture("prevTex", prev)
        .Texture("histTex", hist)
        .Set("texel", u.texel)
        .Set("thr", u.thr)
        .Set("decay", u.decay)
        .Set("warm", u.warm)
        .Draw(cur.width, cur.height);
}

// The motion field is drawn at the size of `prev`, the field, not of `input`. The input may be a
// larger allocation read only up to `maxUV`.
Image DrawMotion(const Image& input, const Image& prev, const MotionUniforms& u) {
    return PassRig(glsl::motion_fs)
        .Texture("inputTexture", input)
        .Texture("prevTex", prev)
        .Set("maxUV", u.maxUV)
        .Set("fieldTexel", u.fieldTexel)
        .Set("sens", u.sens)
        .Set("decay", u.decay)
        .Set("warm", u.warm)
        .Draw(prev.width, prev.height);
}

class MotionFieldsTest : public GLTest {};

TEST_F(MotionFieldsTest, InputStabiliserSmoothsOnlyAlpha) {
    // Frame steps at 60 and 30 fps; StabiliserAmin raises 0.9 x Edge_Smooth to 60 x step, so 1/60
    // gives power 1 and 1/30 gives power 2.
    const float step60 = 1.0f / 60, step30 = 1.0f / 30;
    struct Case {
        const char* name;
        Rgba input, prev;
        float edgeSmooth, frameStep, warm;
        Rgba want;
    };
    // With Edge_Smooth 0.8 at 1/60, amin = 1 - 0.72 = 0.28. In the first case the alpha change
    // 0.04 is under 0.1, so k = 0.28 and alpha = 0.05 x 0.72 + 0.01 x 0.28 = 0.0388. The colour
    // comes from prev because 0.01 is not above 0.02. In "mid alpha change" the change is 0.3,
    // giving smoothstep 0.606, k 0.886 and alpha 0.6 - 0.3 x 0.886 = 0.33408.
    const Case cases[] = {
        {"faint pixel keeps the previous colour", Premultiply(1, 0, 0, 0.01f),
         Premultiply(0.3f, 0.6f, 0.9f, 0.05f), 0.8f, step60, 1,
         Premultiply(0.3f, 0.6f, 0.9f, 0.0388f)},
        {"alpha 0.015 is still too faint for its colour", Premultiply(1, 0, 0, 0.015f),
         Premultiply(0.3f, 0.6f, 0.9f, 0.05f), 0.8f, step60, 1,
         Premultiply(0.3f, 0.6f, 0.9f, 0.0402f)},
        {"warm-up takes the current alpha", Premultiply(1, 0, 0, 0.01f),
         Premultiply(0.3f, 0.6f, 0.9f, 0.05f), 0.8f, step60, 0,
         Premultiply(0.3f, 0.6f, 0.9f, 0.01f)},
        {"colour follows the current frame", Premultiply(1, 0, 0, 0.5f),
         Premultiply(0, 1, 0, 0.52f), 0.8f, step60, 1, Premultiply(1, 0, 0, 0.5144f)},
        {"alpha jump of 0.45 or more passes", Premultiply(0.2f, 0.4f, 0.6f, 0.1f), Grey(0.5f, 0.9f),
         0.8f, step60, 1, Premultiply(0.2f, 0.4f, 0.6f, 0.1f)},
        {"mid alpha change partly passes", Grey(0.5f, 0.3f), Grey(0.5f, 0.6f), 0.8f, step60, 1,
         Grey(0.5f, 0.334076f)},
        {"Edge_Smooth 0 follows the input", Grey(0.5f, 0.45f), Grey(0.5f, 0.5f), 0, step60, 1,
         Grey(0.5f, 0.45f)},
        {"30 fps step takes a larger share", Grey(0.5f, 0.45f), Grey(0.5f, 0.5f), 0.8f, step30, 1,
         Grey(0.5f, 0.47592f)},
        {"faint over empty is black",
         Premultiply(1, 1, 1, 0.01f),
         Premultiply(1, 1, 1, 0.0005f),
         0.8f,
         step60,
         1,
         {0, 0, 0, 0.00316f}},
    };
    for (const Case& c : cases) {
        float amin = StabiliserAmin(c.edgeSmooth, c.frameStep);
        // 2 x 2 pictures of one colour read the same at every tap, so linear filtering cannot
        // change the expected texel.
        ExpectImageNear(DrawInputStab(Image(2, 2, c.input), Image(2, 2, c.prev), amin, c.warm),
                        Image(2, 2, c.want), 1e-5f, c.name);
    }
}

TEST_F(MotionFieldsTest, InputStabiliserCopiesTheWholeHostTexture) {
    Image input(8, 6), prev(8, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // About three tenths of the input texels get alpha 0.01, under the 0.02 limit, so the
            // reference's fall-back to the previous colour is exercised alongside the normal path.
            float a = Hash01(x, y, 1) < 0.3f ? 0.01f : Hash01(x, y, 2);
            input.At(x, y) = Premultiply(Hash01(x, y, 3), Hash01(x, y, 4), Hash01(x, y, 5), a);
            prev.At(x, y) =
                Premultiply(Hash01(x, y, 6), Hash01(x, y, 7), Hash01(x, y, 8), Hash01(x, y, 9));
        }
    }
    float amin = StabiliserAmin(0.8f, 1.0f / 60);
    // warm 0 must pass the current alpha through, and warm 1 must blend it, so both paths are
    // compared.
    for (float warm : {0.0f, 1.0f}) {
        Image want = Evaluate(
            8, 6, [&](Vec2 uv) { return ReferenceInputStab(input, prev, uv, amin, warm); });
        ExpectImageNear(DrawInputStab(input, prev, amin, warm), want, 1e-5f,
                        warm > 0.5f ? "warm" : "warming up");
    }
}

TEST_F(MotionFieldsTest, RevealCountsChangedNeighbours) {
    // 5 x 5 pictures, read at the centre texel; changes go to the first n of its 3 x 3 block.
    struct Case {
        const char* name;
        int changed;
        Rgba before, after;
        float thr, warm, raw;
    };
    // The default thr is 0.074. A luma step of 0.1 reaches it, and 0.07 does not. Blue 0.5 x 0.114
    // = 0.057 stays under it, while green 0.15 x 0.587 = 0.088 passes. Alpha counts at 0.8 x its
    // change: 0.08 passes and 0.072 does not. Three changed texels give smoothstep(2.5, 5, 3) =
    // 0.104, and four give 0.648.
    const Case cases[] = {
        {"no change", 0, Grey(0.4f, 1), Grey(0.5f, 1), 0.074f, 1, 0},
        {"two changed are noise", 2, Grey(0.4f, 1), Grey(0.5f, 1), 0.074f, 1, 0},
        {"three changed", 3, Grey(0.4f, 1), Grey(0.5f, 1), 0.074f, 1, 0.104f},
        {"four changed", 4, Grey(0.4f, 1), Grey(0.5f, 1), 0.074f, 1, 0.648f},
        {"five changed is full motion", 5, Grey(0.4f, 1), Grey(0.5f, 1), 0.074f, 1, 1},
        {"nine changed", 9, Grey(0.4f, 1), Grey(0.5f, 1), 0.074f, 1, 1},
        {"luma change under thr", 9, Grey(0.4f, 1), Grey(0.47f, 1), 0.074f, 1, 0},
        {"blue weighs little in luma", 9, Grey(0.2f, 1), {0.2f, 0.2f, 0.7f, 1}, 0.074f, 1, 0},
        {"green weighs most in luma", 9, Grey(0.2f, 1), {0.2f, 0.35f, 0.2f, 1}, 0.074f, 1, 1},
        {"Motion_Sens 1 threshold 0.03", 9, Grey(0.4f, 1), Grey(0.45f, 1), 0.03f, 1, 1},
        {"alpha change counts at 0.8",
         9,
         {0.2f, 0.2f, 0.2f, 0.5f},
         {0.2f, 0.2f, 0.2f, 0.6f},
         0.074f,
         1,
         1},
        {"small alpha change does not",
         9,
         {0.2f, 0.2f, 0.2f, 0.5f},
         {0.2f, 0.2f, 0.2f, 0.59f},
         0.074f,
         1,
         0},
        {"warm-up adds no motion", 9, Grey(0.4f, 1), Grey(0.5f, 1), 0.074f, 0, 0},
    };
    for (const Case& c : cases) {
        Image prev(5, 5, c.before), cur(5, 5, c.before);
        // k % 3 and k / 3 walk the block row by row from (1, 1), so n = 3 fills the bottom row.
        for (int k = 0; k < c.changed; ++k) cur.At(1 + k % 3, 1 + k / 3) = c.after;
        RevealUniforms u;
        u.texel = {1.0f / 5, 1.0f / 5};
        u.thr = c.thr;
        u.warm = c.warm;
        // An all-zero history makes the decayed trail 0, so the red channel must equal the raw
        // count.
        Rgba centre = DrawReveal(cur, prev, Image(5, 5), u).At(2, 2);
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(centre.g, c.raw, 1e-5f);
        EXPECT_NEAR(centre.r, c.raw, 1e-5f); // no history: the trail is the raw motion
        EXPECT_EQ(centre.b, 0.0f);
        EXPECT_EQ(centre.a, 1.0f);
    }
}

TEST_F(MotionFieldsTest, RevealTrailFadesAndSpreads) {
    // History 0.4 at the centre and 0.8 two texels out on each axis: hb = 0.2 + 0.125 x 3.2.
    Image hist(5, 5);
    hist.At(2, 2).r = 0.4f;
    for (auto [x, y] : {std::pair{0, 2}, {4, 2}, {2, 0}, {2, 4}}) hist.At(x, y).r = 0.8f;
    Image still(5, 5, Grey(0.3f, 1));
    Image moved = still;
    for (int k = 0; k < 9; ++k) moved.At(1 + k % 3, 1 + k / 3) = Grey(0.6f, 1);
    struct Case {
        const char* name;
        const Image& cur;
        float decay, trail;
    };
    const Case cases[] = {
        {"trail fades by decay", still, 0.92f, 0.552f},
        {"30 fps decay", still, 0.8464f, 0.50784f},
        {"new motion tops the trail", moved, 0.92f, 1},
    };
    // 0.6 x 0.92 = 0.552, and 0.6 x 0.8464 = 0.50784, where 0.8464 is 0.92 squared. When every
    // texel of the block changes, raw is 1, which tops either trail.
    for (const Case& c : cases) {
        RevealUniforms u;
        u.texel = {1.0f / 5, 1.0f / 5};
        u.decay = c.decay;
        EXPECT_NEAR(DrawReveal(c.cur, still, hist, u).At(2, 2).r, c.trail, 1e-5f) << c.name;
    }
}

TEST_F(MotionFieldsTest, RevealMatchesReferenceAndStaysDarkOnAStillPicture) {
    Image prev(12, 8), cur(12, 8), hist(12, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) {
            prev.At(x, y) = Premultiply(Hash01(x, y, 1), Hash01(x, y, 5), Hash01(x, y, 6),
                                        0.5f + 0.5f * Hash01(x, y, 2));
            // Half the pixels change, by amounts that rounding cannot move across thr.
            cur.At(x, y) = Hash01(x, y, 3) < 0.5f
                               ? prev.At(x, y)
                               : Premultiply(Hash01(x, y, 7), Hash01(x, y, 8), 0.2f, 1);
            hist.At(x, y).r = Hash01(x, y, 4);
        }
    }
    RevealUniforms u;
    u.texel = {1.0f / 12, 1.0f / 8};
    Image want = Evaluate(12, 8, [&](Vec2 uv) { return ReferenceReveal(cur, prev, hist, uv, u); });
    ExpectImageNear(DrawReveal(cur, prev, hist, u), want, 1e-5f, "moving picture");

    // With cur equal to prev and no history, n is 0 everywhere, so the output must be exactly {0,
    // 0, 0, 1}; hence tolerance 0.
    ExpectImageNear(DrawReveal(prev, prev, Image(12, 8), u), Image(12, 8, {0, 0, 0, 1}), 0,
                    "still picture");
}

TEST_F(MotionFieldsTest, MotionThresholdFollowsSens) {
    // Uniform pictures: Lc is the picture's luma, p.b the last luma.
    struct Case {
        const char* name;
        float sens, lumaChange, warm, raw;
    };
    // t = mix(0.14, 0.012, sens) and the upper edge is 2.5 t + 0.02. At sens 0 that gives
    // 0.14..0.37, with mid 0.255. At sens 1 it gives 0.012..0.05, with mid 0.031, and at sens 0.5
    // it gives 0.076..0.21, with mid 0.143. At sens 1.5, t = -0.052 and the upper edge is -0.11,
    // so the hard step applies.
    const Case cases[] = {
        {"sens 0, under t 0.14", 0, 0.13f, 1, 0},
        {"sens 0, half way to 0.37", 0, 0.255f, 1, 0.5f},
        {"sens 0, above 0.37", 0, 0.4f, 1, 1},
        {"sens 1, under t 0.012", 1, 0.011f, 1, 0},
        {"sens 1, half way to 0.05", 1, 0.031f, 1, 0.5f},
        {"sens 1, above 0.05", 1, 0.06f, 1, 1},
        {"sens 0.5, half way", 0.5f, 0.143f, 1, 0.5f},
        {"falling luma counts too", 1, -0.06f, 1, 1},
        {"sens past 1 stays finite", 1.5f, 0.06f, 1, 1},
        {"warm-up adds no motion", 1, 0.06f, 0, 0},
    };
    for (const Case& c : cases) {
        const float before = 0.4f;
        MotionUniforms u;
        u.fieldTexel = {1.0f / 4, 1.0f / 4};
        u.sens = c.sens;
        u.warm = c.warm;
        // A uniform grey of alpha 1 has luma equal to its value because the luma weights sum to 1,
        // so Lc is before + change.
        Image out = DrawMotion(Image(4, 4, Grey(before + c.lumaChange, 1)),
                               Image(4, 4, {0, 0, before, 1}), u);
        // prev holds no history, so red equals raw, and blue carries this frame's luma forward.
        ExpectImageNear(out, Image(4, 4, {c.raw, c.raw, before + c.lumaChange, 1}), 1e-5f, c.name);
    }
}

TEST_F(MotionFieldsTest, MotionHistoryDiffusesAndDecays) {
    // A single history texel at the centre of a still 5 x 5 field.
    Image prev(5, 5, {0, 0, 0.3f, 1});
    prev.At(2, 2).r = 1;
    MotionUniforms u;
    u.fieldTexel = {1.0f / 5, 1.0f / 5};
    u.decay = 0.92f;
    // Input luma 0.3 equals the stored luma, so raw is 0 and only diffusion and decay act.
    Image out = DrawMotion(Image(5, 5, Grey(0.3f, 1)), prev, u);
    EXPECT_NEAR(out.At(2, 2).r, 0.5f * 0.92f, 1e-5f);   // half its own value stays
    EXPECT_NEAR(out.At(1, 2).r, 0.125f * 0.92f, 1e-5f); // an eighth spreads to each neighbour
    EXPECT_NEAR(out.At(2, 3).r, 0.125f * 0.92f, 1e-5f);
    // A diagonal texel reads only its four axis neighbours, all zero, so nothing reaches it in one
    // frame.
    EXPECT_NEAR(out.At(1, 1).r, 0, 1e-6f);
}

TEST_F(MotionFieldsTest, MotionHistoryNeverSticks) {
    // One frame of motion everywhere, then a still picture: the peak falls by at least the
    // decay every frame.
    const int w = 8, h = 8;
    Image picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.At(x, y) = Grey(x < 4 ? 0.9f : 0.1f, 1);
    MotionUniforms u;
    u.fieldTexel = {1.0f / w, 1.0f / h};
    u.decay = 0.92f; // Motion_Decay 0.92 at a 60 fps step
    // Stored luma 0.5 against Lc 0.8 or more, or 0.2 or less, gives a change of at least 0.3. With
    // the default sens 0.6, t = 0.0632 and the upper edge is 0.178, so every texel starts at 1.
    Image field = DrawMotion(picture, Image(w, h, {0, 0, 0.5f, 1}), u);
    float peak = 1;
    for (const Rgba& t : field.texels) ASSERT_NEAR(t.r, 1, 1e-6f);
    for (int frame = 0; frame < 40; ++frame) {
        // From here on, blue holds the picture's own luma, so raw stays 0 and the peak can only
        // decay.
        field = DrawMotion(picture, field, u);
        float next = 0;
        for (const Rgba& t : field.texels) next = std::max(next, t.r);
        ASSERT_LE(next, peak * u.decay + 1e-6f) << "frame " << frame;
        peak = next;
    }
    // With clamp-to-edge and a uniform start, the field stays uniform at 0.92^40, about 0.0356.
    EXPECT_LT(peak, 0.04f);
}

TEST_F(MotionFieldsTest, MotionMatchesReferenceOnAPartlyVisibleInput) {
    // 12 x 6 visible of a 16 x 10 allocation, read into a 12 x 8 field.
    Image input(16, 10), prev(12, 8);
    // Texels outside the visible 12 x 6 are white, so any tap that reached past maxUV would show
    // up as a mismatch.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            input.At(x, y) = x < 12 && y < 6 ? Premultiply(Hash01(x, y, 1), Hash01(x, y, 6),
                                                           Hash01(x, y, 7), Hash01(x, y, 2))
                                             : Grey(1, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            prev.At(x, y) = {Hash01(x, y, 3), Hash01(x, y, 4), Hash01(x, y, 5), 1};
    MotionUniforms u;
    u.maxUV = {12.0f / 16, 6.0f / 10};
    u.fieldTexel = {1.0f / 12, 1.0f / 8};
    Image want = Evaluate(12, 8, [&](Vec2 uv) { return ReferenceMotion(input, prev, uv, u); });
    ExpectImageNear(DrawMotion(input, prev, u), want, 2e-5f, "motion field");
}

} // namespace
} // namespace fxtest
