// Volume lighting and studio 3D on the driver: where they must leave the picture alone, and
// the bounds of what they add.
#include "tests/glsl/GLSLEvaluator.h"

#include <cmath>

using namespace fxtest::shaders;

namespace {

class LightingGLTest : public fxtest::GLTest {
protected:
    void TearDown() override { glDeleteTextures(1, &mask_); }
    // Binds a 16 x 16 mask field to `ev`: every texel `c`, or, with `ramp`, r, g and b
    // rising from 0 at the left to 1 at the right (a curved, lit surface in the middle).
    void UseMask(Evaluator& ev, V4 c, bool ramp = false) {
        const int n = 16;
        std::vector<float> data;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float t = (x + 0.5f) / n;
                const V4 v = ramp ? V4{t, t, t, c[3]} : c;
                data.insert(data.end(), v.begin(), v.end());
            }
        glDeleteTextures(1, &mask_);
        mask_ = fxtest::MakeTexture(n, n, data);
        ev.Bind(kMask, mask_);
        ev.Set("fieldTexel", 1.0f / n, 1.0f / n);
    }
    GLuint mask_ = 0;
};

// Row 0: colour (straight for vol3D, premultiplied for vol3DPM); row 1: (uv, amt, mode).
const char* const kVolBody = R"(void main() {
    vec4 c = arg(0), x = arg(1);
    fragColor = x.w < 0.5 ? vec4(vol3D(c.rgb, x.xy, x.z), 0.0) : vol3DPM(c, x.xy, x.z);
})";

TEST_F(LightingGLTest, VolumeLightingAtRestReturnsItsInputExactly) {
    Evaluator ev(kVolBody);
    ASSERT_TRUE(ev.ok()) << ev.log();
    UseMask(ev, {0, 0, 0, 0.5f}, true);
    const V4 col{0.2f, 0.7f, 1.5f, 0}; // out of range on purpose: passed through as it is
    const auto out = ev.Cases({{col, V4{0.5f, 0.5f, 0.001f, 0}},
                               {col, V4{0.5f, 0.5f, 0.0f, 0}},
                               {col, V4{0.5f, 0.5f, -3.0f, 0}},
                               {col, V4{0.5f, 0.5f, 1.0f, 0}}});
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[i][k], col[k]) << "amount case " << i;
    // The same surface lit at full strength does change: the slope is real.
    float change = 0;
    for (int k = 0; k < 3; ++k) change += std::fabs(out[3][k] - col[k]);
    EXPECT_GT(change, 0.01f);
}

TEST_F(LightingGLTest, VolumeLightingKeepsAFlatSurfaceAndTheBackground) {
    Evaluator ev(kVolBody);
    ASSERT_TRUE(ev.ok()) << ev.log();
    const V4 cols[] = {{0.2f, 0.4f, 0.6f, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0.9f, 0.1f, 0.3f, 1}};
    const struct {
        const char* what;
        V4 mask;
    } surfaces[] = {
        {"uniform picture, full-frame mask", {1, 1, 1, 0.5f}},
        {"no mask and no soft blur", {0, 0, 0.5f, 0.3f}},
    };
    for (const auto& s : surfaces) {
        UseMask(ev, s.mask);
        std::vector<std::vector<V4>> cases;
        for (const auto& c : cols)
            for (float amt : {0.3f, 1.0f, 2.0f}) cases.push_back({c, V4{0.4f, 0.6f, amt, 0}});
        const auto out = ev.Cases(cases);
        for (size_t i = 0; i < cases.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out[i][k], cases[i][0][k], 1e-5f)
                    << s.what << ", amount " << cases[i][1][2] << ", component " << k;
    }
}

TEST_F(LightingGLTest, VolumeLightingOfATransparentPixelStaysTransparent) {
    Evaluator ev(kVolBody);
    ASSERT_TRUE(ev.ok()) << ev.log();
    UseMask(ev, {0, 0, 0, 0.5f}, true);
    const auto out = ev.Cases({{V4{0, 0, 0, 0}, V4{0.5f, 0.5f, 1, 1}},
                               {V4{0.25f, 0.25f, 0.25f, 0.5f}, V4{0.5f, 0.5f, 0, 1}}});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[0][k], 0.0f);
    const V4 half{0.25f, 0.25f, 0.25f, 0.5f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[1][k], half[k], 1e-6f) << "re-multiplied";
}

TEST_F(LightingGLTest, StudioTubeAndShadowsStayWithinTheirBounds) {
    // Row 0: fx; row 1: (relief, edge, shadow, mode): mode 0 make3DPM at the centre,
    // mode 1 rimTube3 with width = edge, no lumps.
    Evaluator ev(R"(void main() {
        vec4 fx = arg(0), x = arg(1);
        vec2 uv = vec2(0.5);
        fragColor = x.w < 0.5 ? make3DPM(fx, uv, x.x, x.y, x.z)
                              : rimTube3(uv, x.y, vec3(0.1), vec3(0.8), vec3(1.0), 0.9, 0.35, 0.0);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    const GLuint still = Solid(4, 4, {0, 0, 0, 0});
    ev.Bind(kPhys, still);
    ev.Bind(kInput, still);

    // Deep inside a body everywhere: the wide blur is 1, so both shadow reads are full
    // (0.55 + 0.35) and no tube lies here.
    UseMask(ev, {1, 1, 1, 0.5f});
    const auto inside = ev.Cases({{V4{0, 0, 0, 0}, V4{0.9f, 0.6f, 0.5f, 0}},
                                  {V4{0, 0, 0, 0}, V4{0.9f, 0.6f, 5.0f, 0}},
                                  {V4{0, 0, 0, 0}, V4{0.9f, 0.0f, 0.0f, 0}}});
    const V4 wants[] = {{0, 0, 0, 0.45f}, {0, 0, 0, 0.9f}, {0, 0, 0, 0}};
    const char* whats[] = {"a transparent area shows only the shadow",
                           "the shadow never exceeds 0.9", "no shadow strength, nothing"};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(inside[i][k], wants[i][k], 1e-5f) << whats[i];

    // On the tube's centre line (wide blur 0.5 + 0.2 * inset): covered, unless too thin.
    UseMask(ev, {0.5f, 0.5f, 0.57f, 0.5f});
    const auto tube = ev.Cases({{V4{}, V4{0, 0.001f, 0, 1}}, {V4{}, V4{0, 0.5f, 0, 1}}});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(tube[0][k], 0.0f) << "a width of 0.001 draws nothing";
    EXPECT_NEAR(tube[1][3], 1.0f, 1e-5f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(tube[1][k]));
        EXPECT_GT(tube[1][k], 0.0f) << "a lit tube";
    }
    glDeleteTextures(1, &still);
}

} // namespace
