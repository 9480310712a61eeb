// The common shader library on the driver: coordinates, hashes and noise against the C++
// references, colour helpers, output guards, input and mask access, field and memory readers.
#include "tests/glsl/GLSLEvaluator.h"
#include "tests/glsl/Reference.h"

#include <cmath>
#include <limits>

using namespace fxtest::shaders;
namespace ref = fxtest::shaders::ref;

namespace {

class LibraryGLTest : public fxtest::GLTest {};

// NaN and infinities feed the safePM rows that must come out fully blank.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One shared tolerance for all four components; a failure names the component.
void ExpectNear(const V4& got, const V4& want, float tol, const std::string& what) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << ", component " << k;
}

// Hashes take the fractional part of values in the thousands, so one rounding step of the
// driver's fused multiply-adds moves the result by about 1e-3; a wrong constant or
// shuffle moves it by far more. Distances wrap around 1.
constexpr float kHashTol = 4e-3f;
// Hash values lie in [0, 1), so the distance is taken around 1: 0.999 and 0.001 are 0.002 apart,
// not 0.998.
float WrappedDistance(float a, float b) {
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}
void ExpectHashNear(const V4& got, const V4& want, const std::string& what) {
    for (int k = 0; k < 4; ++k)
        EXPECT_LE(WrappedDistance(got[k], want[k]), kHashTol)
            << what << ", component " << k << ": " << got[k] << " vs " << want[k];
}

// Three targets: an ordinary 640 x 480, a zero height and a height of 0.5; the expectations read
// as if the height were raised to 1, so 640 x 0 gives ASPECT 640 and PX 1, and 1 x 0.5 gives
// ASPECT 1 and PX 1.
TEST_F(LibraryGLTest, CoordinatesFollowTheTargetAndSurviveAZeroHeight) {
    // Row 1 selects: 0 -> (ASPECT, PX, toP(x.xy)), 1 -> (toUV(x.xy), rot2(x.z) * (1, 0)).
    Evaluator ev(R"(void main() {
        vec4 x = arg(0);
        fragColor = arg(1).x < 0.5 ? vec4(ASPECT(), PX(), toP(x.xy))
                                   : vec4(toUV(x.xy), rot2(x.z) * vec2(1.0, 0.0));
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    const struct {
        float w, h, aspect, px;
    } targets[] = {{640, 480, 640.0f / 480, 1.0f / 480}, {640, 0, 640, 1}, {1, 0.5f, 1, 1}};
    for (const auto& t : targets) {
        ev.Set("resolution", t.w, t.h);
        // Case 0 maps (0.5, 0.25) with toP, expected (0.5 * aspect, 0.25); case 1 gives toUV the
        // point (aspect, 0.75), expected back at (1, 0.75), and turns (1, 0) by pi / 2 to (0, 1).
        const auto out = ev.Cases({{V4{0.5f, 0.25f, 0, 0}, V4{0, 0, 0, 0}},
                                   {V4{t.aspect, 0.75f, 3.14159265f / 2, 0}, V4{1, 0, 0, 0}}});
        const std::string at = "resolution " + std::to_string(t.w) + " x " + std::to_string(t.h);
        // The tolerance grows with aspect because the first two expected components do, up to 640
        // for the zero-height target.
        ExpectNear(out[0], {t.aspect, t.px, 0.5f * t.aspect, 0.25f}, 1e-4f * t.aspect, at);
        ExpectNear(out[1], {1.0f, 0.75f, 0.0f, 1.0f}, 1e-5f, at + ": toUV and a quarter turn");
    }
}

TEST_F(LibraryGLTest, HashesMatchTheReferenceAndStayInTheUnitInterval) {
    Evaluator ev(R"(void main() {
        vec4 x = arg(0);
        fragColor = arg(1).x < 0.5 ? vec4(hash11(x.x), hash21(x.xy), hash22(x.xy))
                                   : vec4(hash32(x.xy), 0.0);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    // Zero, unit steps, fractions, negatives, values in the thousands and values near zero.
    const ref::F2 inputs[] = {{0, 0},       {1, 0},         {0, 1},           {0.5f, 0.25f},
                              {-1, -1},     {-3.7f, 12.2f}, {17, 42},         {123.456f, -78.9f},
                              {1000, 2000}, {-4096, 511},   {0.001f, 0.002f}, {31.5f, 7.25f}};
    std::vector<std::vector<V4>> cases;
    for (const auto& p : inputs) {
        // Each point is evaluated once per mode, so out[2i] and out[2i + 1] both belong to
        // inputs[i].
        cases.push_back({V4{p.x, p.y, 0, 0}, V4{0, 0, 0, 0}});
        cases.push_back({V4{p.x, p.y, 0, 0}, V4{1, 0, 0, 0}});
    }
    // One draw covers all 24 cases.
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(inputs); ++i) {
        const ref::F2 p = inputs[i];
        const ref::F2 h22 = ref::hash22(p);
        const ref::F3 h32 = ref::hash32(p);
        const std::string at = "at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
        ExpectHashNear(out[2 * i], {ref::hash11(p.x), ref::hash21(p), h22.x, h22.y},
                       at + ": hash11, hash21, hash22");
        ExpectHashNear(out[2 * i + 1], {h32.x, h32.y, h32.z, 0}, at + ": hash32");
        // Seven values: the hash32 case's fourth component is the constant 0 the body writes and
        // is left out of the range check.
        for (float v : {out[2 * i][0], out[2 * i][1], out[2 * i][2], out[2 * i][3],
                        out[2 * i + 1][0], out[2 * i + 1][1], out[2 * i + 1][2]}) {
            EXPECT_GE(v, 0.0f) << at;
            EXPECT_LT(v, 1.0f) << at;
        }
    }
}

TEST_F(LibraryGLTest, ValueNoiseAndItsFractalSumMatchTheReference) {
    Evaluator ev(R"(void main() {
        vec4 x = arg(0);
        fragColor = vec4(vnoise(x.xy), fbm2(x.xy), 0.0, 0.0);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    // inputs[7] is the lattice point (3, 4), which the final check below relies on.
    const ref::F2 inputs[] = {{0, 0},         {0.5f, 0.5f},   {1.25f, 3.75f},   {-2.3f, 0.7f},
                              {10.1f, -5.6f}, {47.9f, 13.3f}, {0.999f, 0.001f}, {3, 4}};
    std::vector<std::vector<V4>> cases;
    for (const auto& p : inputs) cases.push_back({V4{p.x, p.y, 0, 0}});
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(inputs); ++i) {
        const ref::F2 p = inputs[i];
        const std::string at = "at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
        EXPECT_NEAR(out[i][0], ref::vnoise(p), kHashTol) << "vnoise " << at;
        EXPECT_NEAR(out[i][1], ref::fbm2(p), kHashTol) << "fbm2 " << at;
    }
    // At a lattice corner value noise is the corner's hash.
    EXPECT_NEAR(out[7][0], ref::hash21({3, 4}), kHashTol);
}

TEST_F(LibraryGLTest, FractalValueNoiseStaysWithinTheUnitInterval) {
    // Pixel centres 0.5..63.5 minus 32, times 0.37, give p from -11.655 to 11.655 on each axis;
    // the second fbm2 samples a scaled, shifted region of the plane.
    Evaluator ev(R"(void main() {
        vec2 p = (gl_FragCoord.xy - 32.0) * 0.37;
        fragColor = vec4(fbm2(p), fbm2(p * 13.1 + 400.0), vnoise(p), 0.0);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    const auto px = ev.Grid(64, 64);
    // lo starts at 1 and hi at 0 so any in-range value replaces them, and a value outside [0, 1]
    // still moves them past the bounds checked below.
    float lo = 1, hi = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        for (int k = 0; k < 3; ++k) {
            lo = std::min(lo, px[i + k]);
            hi = std::max(hi, px[i + k]);
        }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    // Besides the bounds, at least one value below 0.25 and one above 0.75 must appear across the
    // three channels.
    EXPECT_LT(lo, 0.25f) << "the sums should spread over the interval";
    EXPECT_GT(hi, 0.75f);
}

TEST_F(LibraryGLTest, SimplexNoiseMatchesTheReferencePort) {
    Evaluator ev(R"(void main() {
        vec4 x = arg(0);
        fragColor = vec4(snoise(x.xyz), fbm3(x.xyz), 0.0, 0.0);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    std::vector<ref::F3> inputs = {{0, 0, 0},
                                   {0.1f, 0.2f, 0.3f},
                                   {1.5f, -2.25f, 0.75f},
                                   {-7.3f, 4.1f, 2.9f},
                                   {12.34f, 56.78f, 9.1f},
                                   {0.5f, 0.5f, 0.5f},
                                   {100.5f, -33.3f, 7.7f},
                                   {3.3f, 3.3f, -3.3f}};
    // x steps by 0.37 from -4, y's factor (i % 3) - 1 cycles through -1, 0 and 1, and z falls by
    // 0.29 from 1.7; e.g. i = 5 gives (-2.15, 2.65, 0.25).
    for (int i = 0; i < 24; ++i) // a walk through many cells and corner orders
        inputs.push_back({0.37f * i - 4.0f, 0.53f * i * ((i % 3) - 1.0f), 1.7f - 0.29f * i});
    std::vector<std::vector<V4>> cases;
    for (const auto& p : inputs) cases.push_back({V4{p.x, p.y, p.z, 0}});
    const auto out = ev.Cases(cases);
    float spread = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const ref::F3 p = inputs[i];
        const std::string at = "at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " +
                               std::to_string(p.z) + ")";
        // Compared directly with 1e-3, without the wrap around 1 used for the hashes.
        EXPECT_NEAR(out[i][0], ref::snoise(p), 1e-3f) << "snoise " << at;
        EXPECT_NEAR(out[i][1], ref::fbm3(p), 1e-3f) << "fbm3 " << at;
        EXPECT_LE(std::fabs(out[i][0]), 1.1f) << at; // about [-1, 1]
        spread = std::max(spread, std::fabs(out[i][0]));
    }
    // spread is the largest |snoise| seen; above 0.3 means the output is not nearly constant.
    EXPECT_GT(spread, 0.3f) << "noise should not be flat";
}

TEST_F(LibraryGLTest, ColourHelpersWeighMixAndDecode) {
    // Row 0: t (grad4) or the packed colour (hex); row 1 selects.
    Evaluator ev(R"(void main() {
        vec4 x = arg(0);
        vec3 a = vec3(1.0, 0.0, 0.0), b = vec3(0.0, 1.0, 0.0), c = vec3(0.0, 0.0, 1.0);
        vec3 d = vec3(1.0);
        if (arg(1).x < 0.5) fragColor = vec4(grad4(x.x, a, b, c, d), luma(x.yzw));
        else fragColor = vec4(hex(int(x.x)), 0.0);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    // The rows place the grad4 stops a, b, c, d at t = 0, 1/3, 2/3, 1: at 1/6, halfway from red to
    // green, the result is (0.5, 0.5, 0), and at 5/6 it is halfway from blue to white. Packed
    // colours stay below 2^24, so a float holds them exactly and int(x.x) recovers them; 0xFF8000
    // decodes to (1, 128/255, 0).
    const struct {
        V4 in;
        float mode;
        V4 want;
    } table[] = {
        {{-1, 1, 1, 1}, 0, {1, 0, 0, 1}}, // below 0 clamps to the first stop
        {{1.0f / 6, 1, 0, 0}, 0, {0.5f, 0.5f, 0, 0.299f}},
        {{1.0f / 3, 0, 1, 0}, 0, {0, 1, 0, 0.587f}}, // a stop exactly
        {{5.0f / 6, 0, 0, 1}, 0, {0.5f, 0.5f, 1, 0.114f}},
        {{2, 0.5f, 0.5f, 0.5f}, 0, {1, 1, 1, 0.5f}}, // above 1 clamps to the last stop
        {{float(0xFF8000), 0, 0, 0}, 1, {1, 128.0f / 255, 0, 0}},
        {{float(0x0A141E), 0, 0, 0}, 1, {10.0f / 255, 20.0f / 255, 30.0f / 255, 0}},
    };
    std::vector<std::vector<V4>> cases;
    // Row 1's x carries the mode; grad4 rows put t in x and the colour whose luma is taken in y,
    // z, w.
    for (const auto& row : table) cases.push_back({row.in, V4{row.mode, 0, 0, 0}});
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(table); ++i)
        ExpectNear(out[i], table[i].want, 1e-5f, "case " + std::to_string(i));
}

TEST_F(LibraryGLTest, OutputGuardsGiveValidPremultipliedColour) {
    // Row 2 selects: 0 safePM(a), 1 outPM(a.rgb, a.a), 2 over(a, b),
    // 3 hudOver(col a.rgb, alpha a.a, hud b) -> (col, alpha).
    Evaluator ev(R"(void main() {
        vec4 a = arg(0), b = arg(1);
        int mode = int(arg(2).x);
        if (mode == 0) fragColor = safePM(a);
        else if (mode == 1) fragColor = outPM(a.rgb, a.a);
        else if (mode == 2) fragColor = over(a, b);
        else {
            vec3 col = a.rgb;
            float alpha = a.a;
            hudOver(col, alpha, b);
            fragColor = vec4(col, alpha);
        }
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    // The expectations treat colours as premultiplied; for example, over with a = (0.5, 0, 0, 0.5)
    // and b = (0, 0.4, 0, 0.8) gives a + b * (1 - 0.5) = (0.5, 0.2, 0, 0.9). For hudOver, col
    // stays straight and the hud is premultiplied: half on half gives alpha 0.5 + 0.5 * 0.5 = 0.75
    // and colour ((0.5, 0, 0) + (0, 1, 0) * 0.5 * 0.5) / 0.75.
    const struct {
        const char* what;
        int mode;
        V4 a, b, want;
    } table[] = {
        {"safePM keeps valid colour", 0, {0.2f, 0.3f, 0.4f, 0.5f}, {}, {0.2f, 0.3f, 0.4f, 0.5f}},
        {"safePM clamps, then rgb to a", 0, {2, 0.5f, 0.5f, 0.4f}, {}, {0.4f, 0.4f, 0.4f, 0.4f}},
        {"safePM clamps negatives and alpha", 0, {-1, 0.5f, 3, 7}, {}, {0, 0.5f, 1, 1}},
        {"safePM blanks a NaN channel", 0, {0.5f, kNaN, 0.5f, 1}, {}, {0, 0, 0, 0}},
        {"safePM blanks a NaN alpha", 0, {0.5f, 0.5f, 0.5f, kNaN}, {}, {0, 0, 0, 0}},
        {"safePM blanks infinity", 0, {kInf, 0.5f, 0.5f, 1}, {}, {0, 0, 0, 0}},
        {"safePM blanks minus infinity", 0, {0.5f, 0.5f, 0.5f, -kInf}, {}, {0, 0, 0, 0}},
        {"outPM multiplies by alpha", 1, {1, 0.5f, 0.25f, 0.5f}, {}, {0.5f, 0.25f, 0.125f, 0.5f}},
        {"outPM clamps colour and alpha", 1, {2, -1, 0.5f, 1.5f}, {}, {1, 0, 0.5f, 1}},
        {"outPM of negative alpha is empty", 1, {1, 1, 1, -0.5f}, {}, {0, 0, 0, 0}},
        {"over an opaque top",
         2,
         {0.1f, 0.2f, 0.3f, 1},
         {0.9f, 0.9f, 0.9f, 1},
         {0.1f, 0.2f, 0.3f, 1}},
        {"over a half top", 2, {0.5f, 0, 0, 0.5f}, {0, 0.4f, 0, 0.8f}, {0.5f, 0.2f, 0, 0.9f}},
        {"over a clear top", 2, {0, 0, 0, 0}, {0.3f, 0.2f, 0.1f, 0.6f}, {0.3f, 0.2f, 0.1f, 0.6f}},
        {"hudOver clear on clear keeps col",
         3,
         {0.3f, 0.6f, 0.9f, 0},
         {0, 0, 0, 0},
         {0.3f, 0.6f, 0.9f, 0}},
        {"hudOver opaque hud replaces", 3, {0.3f, 0.6f, 0.9f, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"hudOver soft hud on clear keeps hud colour",
         3,
         {0, 0, 0, 0},
         {0.25f, 0, 0, 0.25f},
         {1, 0, 0, 0.25f}},
        {"hudOver half on half",
         3,
         {0, 1, 0, 0.5f},
         {0.5f, 0, 0, 0.5f},
         {0.5f / 0.75f, 0.25f / 0.75f, 0, 0.75f}},
    };
    std::vector<std::vector<V4>> cases;
    // The mode travels as a float in row 2's x; the body truncates it with int().
    for (const auto& row : table) cases.push_back({row.a, row.b, V4{float(row.mode), 0, 0, 0}});
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(table); ++i)
        ExpectNear(out[i], table[i].want, 1e-5f, table[i].what);
}

// A 4 x 2 host texture whose visible picture is its left 3 x 1 texels: blue, green, white
// with alpha 0.5; everything beyond (fourth column, top row) is red. No read of the
// picture may take any red.
GLuint PictureInLargerTexture() {
    // Texels are listed bottom row first: the bottom row holds blue, green, white-at-half and red,
    // and the top row is all red.
    const V4 red{1, 0, 0, 1};
    std::vector<V4> texels = {{0, 0, 1, 1}, {0, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, red, red, red,
                              red,          red};
    std::vector<float> data;
    for (const auto& t : texels) data.insert(data.end(), t.begin(), t.end());
    return fxtest::MakeTexture(4, 2, data);
}

TEST_F(LibraryGLTest, InputReadsStayInsideTheVisiblePicture) {
    Evaluator ev(R"(void main() {
        vec4 x = arg(0);
        fragColor = arg(1).x < 0.5 ? srcPM(x.xy) : vec4(srcRGB(x.xy), 0.0);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    const GLuint tex = PictureInLargerTexture();
    ev.Bind(kInput, tex);
    // (0.75, 0.5) is the visible 3 x 1 picture's share of the 4 x 2 texture.
    ev.Set("maxUV", 0.75f, 0.5f);
    // A uv of 2/3 maps to texture x 2/3 * 0.75 = 0.5, texel coordinate 2.0, midway between the
    // green texel and the half white one, so the filtered read averages them to (0.25, 0.75, 0.25,
    // 0.75). Reads at or beyond the picture's edge expect the edge texel's colour alone, and
    // srcRGB of (0.5, 0.5, 0.5, 0.5) divides by alpha to give white.
    const struct {
        const char* what;
        float x, y, mode;
        V4 want;
    } table[] = {
        {"left texel centre", 1.0f / 6, 0.5f, 0, {0, 0, 1, 1}},
        {"right edge of the picture", 1, 1, 0, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"far outside, top right", 5, 9, 0, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"far outside, bottom left", -3, -2, 0, {0, 0, 1, 1}},
        {"between the last two texels", 2.0f / 3, 0.5f, 0, {0.25f, 0.75f, 0.25f, 0.75f}},
        {"straight colour un-premultiplies", 1, 0, 1, {1, 1, 1, 0}},
    };
    std::vector<std::vector<V4>> cases;
    for (const auto& row : table) cases.push_back({V4{row.x, row.y, 0, 0}, V4{row.mode, 0, 0, 0}});
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(table); ++i)
        ExpectNear(out[i], table[i].want, 1e-4f, table[i].what);

    // A pixel of coverage at or below 1e-4 has no straight colour.
    const GLuint faint = Solid(2, 2, {1e-4f, 1e-4f, 1e-4f, 1e-4f});
    ev.Bind(kInput, faint);
    ev.Set("maxUV", 1, 1);
    // A tolerance of 0: the answer must be exactly zero.
    ExpectNear(ev.Cases({{V4{0.5f, 0.5f, 0, 0}, V4{1, 0, 0, 0}}})[0], {0, 0, 0, 0}, 0,
               "srcRGB of a faint pixel");
    glDeleteTextures(1, &faint);
    glDeleteTextures(1, &tex);
}

TEST_F(LibraryGLTest, MaskFollowsScopeSourceAndKey) {
    Evaluator ev("void main() { fragColor = vec4(maskAt(arg(0).xy)); }");
    ASSERT_TRUE(ev.ok()) << ev.log();
    // Four pixels: transparent, bright opaque, dark opaque, bright at half coverage.
    std::vector<float> data = {0,     0,     0,     0, 0.9f,  0.9f,  0.9f,  1,
                               0.05f, 0.05f, 0.05f, 1, 0.45f, 0.45f, 0.45f, 0.5f};
    // Nearest filtering, one texel per pixel.
    const GLuint tex = fxtest::MakeTexture(4, 1, data, GL_RGBA32F, GL_NEAREST);
    ev.Bind(kInput, tex);
    std::vector<std::vector<V4>> cases;
    // Case i samples the centre of texel i, x = (i + 0.5) / 4, e.g. 0.625 for pixel 2.
    for (int i = 0; i < 4; ++i) cases.push_back({V4{(i + 0.5f) / 4, 0.5f, 0, 0}});
    const float keyOf05 = 0.5f; // luma 0.05 right at a key of 0.05 sits mid-edge
    // The rows show that Scope below 0.5 still means the full frame, and that Mask_Source rounds
    // to the nearest mode, with 2 taking the alpha path. By alpha, pixel 3's half coverage gives
    // 0.5; under the luma key it gives 1, so that mode does not scale by coverage.
    const struct {
        const char* what;
        float scope, source, key;
        float want[4];
    } table[] = {
        {"full frame ignores the source", 0, 1, 0.5f, {1, 1, 1, 1}},
        {"full frame with alpha", 0.49f, 0, 0.5f, {1, 1, 1, 1}},
        {"person by alpha", 1, 0, 0.5f, {0, 1, 1, 0.5f}},
        {"out-of-range source keys by alpha", 1, 2, 0.5f, {0, 1, 1, 0.5f}},
        {"person by luma key", 1, 1, 0.5f, {0, 1, 0, 1}},
        {"a source of 0.6 rounds to the luma key", 1, 0.6f, 0.5f, {0, 1, 0, 1}},
        {"a key of 0 passes every covered pixel", 1, 1, 0, {0, 1, 1, 1}},
        {"the key's soft edge", 1, 1, 0.05f, {0, 1, keyOf05, 1}},
    };
    // The uniforms persist between draws, so each row sets all three before its draw.
    for (const auto& row : table) {
        ev.Set("Scope", row.scope);
        ev.Set("Mask_Source", row.source);
        ev.Set("Luma_Key", row.key);
        const auto out = ev.Cases(cases);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i][0], row.want[i], 1e-4f) << row.what << ", pixel " << i;
    }
    glDeleteTextures(1, &tex);
}

TEST_F(LibraryGLTest, FieldReadersPickTheirChannelsAndSlopes) {
    // Row 1 selects: 0 field(p), 1 (fieldGrad(p, 0), fieldGrad(p, 3)),
    // 2 (bodyVel, inertiaD), 3 (bodyVelP, inertiaP).
    Evaluator ev(R"(void main() {
        vec2 p = arg(0).xy;
        int mode = int(arg(1).x);
        if (mode == 0) fragColor = field(p);
        else if (mode == 1) fragColor = vec4(fieldGrad(p, 0), fieldGrad(p, 3));
        else if (mode == 2) fragColor = vec4(bodyVel(p), inertiaD(p));
        else fragColor = vec4(bodyVelP(p), inertiaP(p));
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    // A 16 x 16 mask field whose r rises by one per uv to the right; a constant.
    const int n = 16;
    std::vector<float> mask;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) mask.insert(mask.end(), {(x + 0.5f) / n, 0.2f, 0.3f, 0.4f});
    const GLuint maskTex = fxtest::MakeTexture(n, n, mask);
    const GLuint phys = Solid(4, 4, {0.1f, -0.2f, 0.03f, 0.04f});
    ev.Bind(kMask, maskTex);
    ev.Bind(kPhys, phys);
    // One field texel per 1/16 uv, matching the 16 x 16 mask.
    ev.Set("fieldTexel", 1.0f / n, 1.0f / n);
    // A 200 x 100 target has aspect 2, which shows up in the x terms of out[4].
    ev.Set("resolution", 200, 100);
    ev.Set("Inertia", 0.5f);
    const auto out = ev.Cases({{V4{0.5f, 0.5f, 0, 0}, V4{0, 0, 0, 0}},
                               {V4{-2, 3, 0, 0}, V4{0, 0, 0, 0}},
                               {V4{0.5f, 0.5f, 0, 0}, V4{1, 0, 0, 0}},
                               {V4{0.3f, 0.7f, 0, 0}, V4{2, 0, 0, 0}},
                               {V4{0.3f, 0.7f, 0, 0}, V4{3, 0, 0, 0}}});
    ExpectNear(out[0], {0.5f, 0.2f, 0.3f, 0.4f}, 1e-4f, "field at the centre");
    // (-2, 3) clamps to the left column, whose r is that texel's 0.5 / 16.
    ExpectNear(out[1], {0.5f / n, 0.2f, 0.3f, 0.4f}, 1e-4f, "field outside clamps to the edge");
    // fieldGrad returns a pair per call: the ramp in r gives (1, 0), and the constant a gives (0,
    // 0).
    ExpectNear(out[2], {1, 0, 0, 0}, 1e-3f, "a ramp's slope per uv; a flat channel has none");
    ExpectNear(out[3], {0.1f, -0.2f, 0.03f, 0.04f}, 1e-5f, "velocity rg, displacement ba");
    // Both the 1.6 gain and the aspect 2 scale x, while Inertia 0.5 scales displacement: 0.03 * 2
    // * 0.5 and 0.04 * 0.5.
    ExpectNear(out[4], {0.1f * 1.6f * 2, -0.2f * 1.6f, 0.03f * 2 * 0.5f, 0.04f * 0.5f}, 1e-5f,
               "P-space velocity with its gain, displacement by Inertia");
    glDeleteTextures(1, &maskTex);
    glDeleteTextures(1, &phys);
}

TEST_F(LibraryGLTest, MemoryReadersPickTheirTextureAndCellAndAMissingMemoryIsEmpty) {
    // Row 1 selects: 0 echoAt(int(x.z), p), 1 stateCell(p), 2 preCell(p).
    Evaluator ev(R"(void main() {
        vec4 x = arg(0);
        int mode = int(arg(1).x);
        if (mode == 0) fragColor = echoAt(int(x.z), x.xy);
        else if (mode == 1) fragColor = stateCell(x.xy);
        else fragColor = preCell(x.xy);
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    GLuint echoes[4];
    // Echo i is solid with red equal to i, so the red read back names the echo that answered.
    for (int i = 0; i < 4; ++i) {
        echoes[i] = Solid(2, 2, {float(i), 0, 0, 1});
        ev.Bind(kEcho0 + i, echoes[i]);
    }
    // A 4 x 2 cell texture, texel (x, y) holding (x, y); filtering must not matter.
    std::vector<float> cells;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) cells.insert(cells.end(), {float(x), float(y), 0, 1});
    const GLuint cellTex = fxtest::MakeTexture(4, 2, cells);
    ev.Bind(kState, cellTex);
    // State and pre share one texture, so the mode alone decides which reader and unit are used.
    ev.Bind(kPre, cellTex);
    // On the 4 x 2 grid the cell is (int(u * 4), int(v * 2)), clamped to the grid: (0.3, 0.7)
    // gives (1, 1), (0.5, 0.5) on a border gives (2, 1), and u = 1 stays in column 3. Echo indices
    // past 3 or below 0 expect echo 3.
    const struct {
        const char* what;
        V4 in;
        float mode;
        V4 want;
    } table[] = {
        {"echo 0", {0.5f, 0.5f, 0, 0}, 0, {0, 0, 0, 1}},
        {"echo 2", {0.5f, 0.5f, 2, 0}, 0, {2, 0, 0, 1}},
        {"echo 3", {0.5f, 0.5f, 3, 0}, 0, {3, 0, 0, 1}},
        {"echo 7 reads the oldest", {0.5f, 0.5f, 7, 0}, 0, {3, 0, 0, 1}},
        {"echo -1 reads the oldest", {0.5f, 0.5f, -1, 0}, 0, {3, 0, 0, 1}},
        {"state cell under p", {0.3f, 0.7f, 0, 0}, 1, {1, 1, 0, 1}},
        {"state cell on a texel border", {0.5f, 0.5f, 0, 0}, 1, {2, 1, 0, 1}},
        {"state cell outside clamps", {-1, 5, 0, 0}, 1, {0, 1, 0, 1}},
        {"state cell at the far edge", {1, 0, 0, 0}, 1, {3, 0, 0, 1}},
        {"pre cell under p", {0.9f, 0.1f, 0, 0}, 2, {3, 0, 0, 1}},
    };
    std::vector<std::vector<V4>> cases;
    for (const auto& row : table) cases.push_back({row.in, V4{row.mode, 0, 0, 0}});
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(table); ++i)
        ExpectNear(out[i], table[i].want, 1e-5f, table[i].what);

    // A memory the engine could not make reads as empty, its texture bound or not.
    const struct {
        const char* what;
        V4 memory;
        float mode;
    } missing[] = {{"no history", {0, 1, 1, 0}, 0},
                   {"no state", {1, 1, 0, 0}, 1},
                   {"no pre", {1, 0, 1, 0}, 2}};
    // Each row switches off one memory: fxMemory's x for history, z for state and y for pre; its
    // texture stays bound, yet the read must be zero.
    for (const auto& m : missing) {
        ev.Set("fxMemory", m.memory[0], m.memory[1], m.memory[2]);
        // At (0.9, 0.9) with echo 2, a present memory would return (2, 0, 0, 1) or the cell (3, 1,
        // 0, 1), so only an exact zero passes.
        ExpectNear(ev.Cases({{V4{0.9f, 0.9f, 2, 0}, V4{m.mode, 0, 0, 0}}})[0], {0, 0, 0, 0}, 0,
                   m.what);
    }
    glDeleteTextures(4, echoes);
    glDeleteTextures(1, &cellTex);
}

} // namespace
