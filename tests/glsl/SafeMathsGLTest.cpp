// The guarded maths library at the edges where the built-ins are undefined, and its exact
// set of overloads.
#include "tests/glsl/GLSLEvaluator.h"

#include <cmath>

using namespace fxtest::shaders;

namespace {

// Declares no members of its own, so each test gets only what fxtest::GLTest gives it.
class SafeMathsGLTest : public fxtest::GLTest {};

// Row 1 selects the function; row 0 holds its arguments.
const char* const kBody = R"(void main() {
    vec4 x = arg(0);
    int mode = int(arg(1).x);
    vec4 o = vec4(0.0);
    if (mode == 0) o = vec4(fxSmoothstep(x.x, x.y, x.z));
    else if (mode == 1) o = fxSmoothstep(0.0, 1.0, x);
    else if (mode == 2) o = fxSmoothstep(vec4(0.0, 0.5, 1.0, 0.2), vec4(1.0, 0.5, 0.0, 0.4), x);
    else if (mode == 3) o = vec4(fxSmoothstep(0.0, 1.0, x.xy), fxSmoothstep(vec2(0.0), vec2(0.5), x.zw));
    else if (mode == 4) o = vec4(fxSmoothstep(0.0, 1.0, x.xyz) + fxSmoothstep(vec3(1.0), vec3(0.0), x.xyz), 0.0);
    else if (mode == 5) o = vec4(fxNormalize(x.xyz), 0.0);
    else if (mode == 6) o = vec4(fxNormalize(x.xy), 0.0, 0.0);
    else if (mode == 7) o = fxNormalize(x);
    else if (mode == 8) o = vec4(fxAtan(x.x, x.y), fxAtan(x.z), 0.0, 0.0);
    else if (mode == 9) o = vec4(fxPow(x.x, x.y), fxPow(x.zw, vec2(0.5)), fxPow(vec3(x.z), vec3(2.0)).x);
    else if (mode == 10) o = fxPow(x, vec4(0.5, 0.5, -1.0, 0.5));
    else if (mode == 11) o = vec4(fxSqrt(x.x), fxSqrt(x.yz), fxSqrt(vec3(x.w)).x);
    else if (mode == 12) o = fxSqrt(x);
    else if (mode == 13) o = vec4(fxLog(x.x), fxLog2(x.y), fxLog(x.zzz).x, fxLog2(x.www).x);
    // Built-in names in a body reach the guarded forms through the rewrite.
    else if (mode == 14) o = vec4(pow(-x.x, 0.5), sqrt(-x.x), atan(0.0 * x.x, 0.0),
                                  smoothstep(0.5, 0.5, 0.5 * x.x));
    fragColor = o;
})";

// Each table row runs one mode of kBody on its argument vector, and all four output components
// must be finite and close to the expected values. For example, reversed edges (1, 0) at 0.25 give
// t = (0.25 - 1) / (0 - 1) = 0.75, so t·t·(3 - 2t) = 0.5625 · 1.5 = 0.84375.
TEST_F(SafeMathsGLTest, GuardedFormsAreDefinedAtTheEdges) {
    // One evaluator serves every row, because the mode is chosen at run time from row 1 rather
    // than compiled in.
    Evaluator ev(kBody);
    // If the body fails to build, nothing below can run, and the log carries the compiler's
    // message.
    ASSERT_TRUE(ev.ok()) << ev.log();
    // This is the reference for the atan rows: fxAtan(1) is pi/4, fxAtan(1, 0) is pi/2 and
    // fxAtan(0, -1) is pi.
    const float pi = 3.14159265f;
    // Each row holds a failure label, the mode read by kBody, arg(0), and the fragColor wanted.
    const struct {
        const char* what;
        int mode;
        V4 in, want;
    } table[] = {
        {"smoothstep with equal edges just below", 0, {0.5f, 0.5f, 0.49f, 0}, {0, 0, 0, 0}},
        {"smoothstep with equal edges at the edge", 0, {0.5f, 0.5f, 0.5f, 0}, {1, 1, 1, 1}},
        {"smoothstep midway", 0, {0, 1, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"smoothstep with reversed edges falls",
         0,
         {1, 0, 0.25f, 0},
         {0.84375f, 0.84375f, 0.84375f, 0.84375f}},
        {"smoothstep clamps below", 0, {0, 1, -3, 0}, {0, 0, 0, 0}},
        {"smoothstep clamps above", 0, {0, 1, 3, 0}, {1, 1, 1, 1}},
        {"smoothstep of a vec4 with float edges", 1, {-1, 0.25f, 0.5f, 2}, {0, 0.15625f, 0.5f, 1}},
        {"smoothstep with per-component edges",
         2,
         {0.5f, 0.5f, 0.25f, 0.3f},
         {0.5f, 1, 0.84375f, 0.5f}},
        {"smoothstep of vec2s", 3, {0.25f, 2, 0.25f, -1}, {0.15625f, 1, 0.5f, 0}},
        {"smoothstep of vec3s, rising plus falling", 4, {0.25f, 0.5f, 0.9f, 0}, {1, 1, 1, 0}},
        {"normalize of the zero vec3 faces the viewer", 5, {0, 0, 0, 0}, {0, 0, 1, 0}},
        {"normalize of a vanishing vec3", 5, {1e-25f, 0, 0, 0}, {0, 0, 1, 0}},
        {"normalize of a vec3", 5, {0, 3, 4, 0}, {0, 0.6f, 0.8f, 0}},
        {"normalize of the zero vec2", 6, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"normalize of a vec2", 6, {-3, 4, 0, 0}, {-0.6f, 0.8f, 0, 0}},
        {"normalize of the zero vec4", 7, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"normalize of a vec4", 7, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"atan of the origin", 8, {0, 0, 1, 0}, {0, pi / 4, 0, 0}},
        {"atan next to the origin", 8, {1e-21f, -1e-21f, 0, 0}, {0, 0, 0, 0}},
        {"atan of a vertical", 8, {1, 0, -1, 0}, {pi / 2, -pi / 4, 0, 0}},
        {"atan behind", 8, {0, -1, 0, 0}, {pi, 0, 0, 0}},
        {"pow of a negative base raises 1e-30", 9, {-1, 2, -1, 4}, {0, 1e-15f, 2, 0}},
        {"pow of a positive base", 9, {2, 3, 9, 0}, {8, 3, 1e-15f, 81}},
        {"pow of vec4s", 10, {-1, 4, 0, 9}, {1e-15f, 2, 1e30f, 3}},
        {"sqrt of a negative is 0", 11, {-4, 9, -0.5f, 2.25f}, {0, 3, 0, 1.5f}},
        {"sqrt of a vec4", 12, {-1, 4, 0, 2.25f}, {0, 2, 0, 1.5f}},
        {"log of zero and below raises 1e-30",
         13,
         {0, -1, -5, 0},
         {std::log(1e-30f), std::log2(1e-30f), std::log(1e-30f), std::log2(1e-30f)}},
        {"log of ordinary values", 13, {2.718281828f, 8, 1, 0.5f}, {1, 3, 0, -1}},
        {"built-in names in a body run guarded", 14, {1, 0, 0, 0}, {1e-15f, 0, 0, 1}},
    };
    std::vector<std::vector<V4>> cases;
    // Each case passes two vectors: arg(0) is the row's input and arg(1).x is the mode as a float,
    // which kBody turns back with int().
    for (const auto& row : table) cases.push_back({row.in, V4{float(row.mode), 0, 0, 0}});
    // out[i] is the colour produced for case i, in table order.
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(table); ++i) {
        for (int k = 0; k < 4; ++k) {
            const float want = table[i].want[k], got = out[i][k];
            // Infinities and NaNs are stopped here, so the near check below only compares finite
            // numbers.
            ASSERT_TRUE(std::isfinite(got)) << table[i].what << ", component " << k;
            // Relative, so 1e-15 is told from 0 and 1e30 needs no absolute slack.
            const float tol = want == 0 ? 1e-6f : 1e-4f * std::fabs(want);
            // For a wanted 0.84375 the tolerance is about 8.4e-5, and for 1e30 it is 1e26.
            EXPECT_NEAR(got, want, tol) << table[i].what << ", component " << k;
        }
    }
}

// Each body must fail to build, whether it names the guarded function or the built-in, since
// built-in names in a body are rewritten to the guarded forms.
TEST_F(SafeMathsGLTest, LogarithmsOfVec2AndVec4DoNotCompile) {
    // Only float and vec3 forms exist, so such a call fails loudly instead of running
    // unguarded.
    const char* const bodies[] = {
        "void main() { fragColor = vec4(fxLog(vec2(2.0)), 0.0, 1.0); }",
        "void main() { fragColor = fxLog2(vec4(2.0)); }",
        "void main() { fragColor = vec4(log2(vec2(2.0)), 0.0, 1.0); }",
        "void main() { fragColor = log(vec4(2.0)); }",
    };
    for (const char* body : bodies) {
        // A fresh evaluator per body keeps one build's failure from being read as another's.
        Evaluator ev(body);
        EXPECT_FALSE(ev.ok()) << body;
    }
}

} // namespace
