// The text transformations that turn an effect body into the effect program.
#include "EngineGLSL.h"
#include "engine/EffectProgram.h"
#include "engine/ShaderAssembly.h"
#include "ffgl/ffglex/ShaderHeaders.h"

#include <gtest/gtest.h>

namespace {

// Only the exact text "void main()" is renamed: a space or "void" inside the parentheses leaves it
// alone. Only the first occurrence is renamed, even when it sits in a comment, so the real main
// after that comment keeps its name.
TEST(Assembly, RenamesOnlyTheFirstExactMain) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"void main() { }", "void fxMainOrv() { }"},
        {"void main( ) { }", "void main( ) { }"},
        {"void main(void) { }", "void main(void) { }"},
        {"// void main()\nvoid main() {}", "// void fxMainOrv()\nvoid main() {}"},
        {"float f(); void main()", "float f(); void fxMainOrv()"},
        {"no entry here", "no entry here"},
    };
    // The input is streamed on failure so a failing case names its own text.
    for (const auto& c : cases) EXPECT_EQ(fx::RenameFirstMain(c.in, "fxMainOrv"), c.out) << c.in;
}

// ReplaceAll ignores word boundaries: "vi_uv" becomes "vfxUV" and the two adjacent matches in
// "i_uvi_uv" are both replaced, so a body must not spell i_uv inside a longer identifier.
TEST(Assembly, ReplacesEveryIUvAsPlainText) {
    EXPECT_EQ(fx::ReplaceAll("vec2 p = i_uv / maxUV; vi_uv; i_uvi_uv", "i_uv", "fxUV"),
              "vec2 p = fxUV / maxUV; vfxUV; fxUVfxUV");
}

// A call site is one of smoothstep, pow, sqrt, atan, log2, log or normalize. The name must not
// follow a letter, digit, underscore or dot, so mypow, _pow, 2pow, s.pow and the already prefixed
// fxPow stay. It must be followed by spaces or tabs and then "(". A newline before the
// parenthesis, or no parenthesis at all, leaves the name unchanged. inversesqrt is never renamed.
// A user definition of sqrt and text inside comments are rewritten like any call.
TEST(Assembly, RedirectsRiskyBuiltInsAtTheirCallSitesOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x = smoothstep(a, b, c);", "x = fxSmoothstep(a, b, c);"},
        {"x = smoothstep (a, b, c);", "x = fxSmoothstep (a, b, c);"},
        {"x = smoothstep\t(a, b, c);", "x = fxSmoothstep\t(a, b, c);"},
        {"x = smoothstep\n(a, b, c);", "x = smoothstep\n(a, b, c);"},
        {"x = inversesqrt(y);", "x = inversesqrt(y);"},
        {"x = mypow(y, 2.0);", "x = mypow(y, 2.0);"},
        {"x = s.pow(y);", "x = s.pow(y);"},
        {"x = 1.0+pow(y, 2.0);", "x = 1.0+fxPow(y, 2.0);"},
        {"x = (pow(y, 2.0));", "x = (fxPow(y, 2.0));"},
        {"pow(y, 2.0)", "fxPow(y, 2.0)"},
        {"float power = 2.0; vec3 logo;", "float power = 2.0; vec3 logo;"},
        {"float sqrt(float v) { return v; } y = sqrt(x);",
         "float fxSqrt(float v) { return v; } y = fxSqrt(x);"},
        {"a = atan(y, x) + atan(t);", "a = fxAtan(y, x) + fxAtan(t);"},
        {"a = log2(x) + log(x);", "a = fxLog2(x) + fxLog(x);"},
        {"n = normalize(v);", "n = fxNormalize(v);"},
        {"y = fxPow(a, b) + fxSqrt(c);", "y = fxPow(a, b) + fxSqrt(c);"},
        {"// pow(a, b) in a comment", "// fxPow(a, b) in a comment"},
        {"x = sqrt", "x = sqrt"},
        {"_pow(x)", "_pow(x)"},
        {"2pow(x)", "2pow(x)"},
    };
    for (const auto& c : cases) EXPECT_EQ(fx::RewriteSafeMaths(c.in), c.out) << c.in;
}

// With genericInertia and make3D on and motionReveal off, each feature switch becomes a 1 or 0
// define and FX_REST is 0 in the full build.
TEST(Assembly, EffectCodeHasItsPiecesInOrder) {
    fx::EffectFeatures f;
    f.genericInertia = true;
    f.make3D = true;
    f.motionReveal = false;
    const std::string body = "void main() { fragColor = vec4(pow(i_uv.x, 2.0)); }\n";
    const std::string params = "uniform float Knob;\n";
    const std::string code =
        fx::EffectProgram::FragmentText(fx::EffectProgram::kFull, body, f, params);
    // SDK headers, switches, the engine's inputs, parameters, then the guarded library.
    const std::string head = std::string(ffglex::kFragmentHeader) + ffglex::kEffectHeader +
                             "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n"
                             "#define FX_MOTION_REVEAL 0\n#define FX_REST 0\n" +
                             glsl::effect_inputs + params + glsl::safe_maths;
    // ASSERT rather than EXPECT, because the checks below slice the text at head.size() and mean
    // nothing if the prefix differs.
    ASSERT_EQ(code.substr(0, head.size()), head);
    // The guarded library keeps calling the built-ins; everything after it is rewritten.
    const std::string rest = code.substr(head.size());
    const size_t common = rest.find("OrvFX common");
    // The converted body must show main renamed to fxMainOrv, i_uv turned into fxUV and pow into
    // fxPow together.
    const size_t converted =
        rest.find("void fxMainOrv() { fragColor = vec4(fxPow(fxUV.x, 2.0)); }");
    const size_t wrapper = rest.find("void main()");
    EXPECT_NE(common, std::string::npos);
    // npos is the largest size_t, so a missing converted body fails the next comparison rather
    // than this one.
    EXPECT_LT(common, converted);
    EXPECT_LT(converted, wrapper);
    // Equal positions mean no i_uv appears from the converted body up to the wrapper.
    EXPECT_EQ(rest.find("i_uv", converted),
              rest.find("i_uv", wrapper)); // only the wrapper reads i_uv
}

TEST(Assembly, TheRestBuildDropsTheStudioLookRevealAndRestingBodyCodeButKeepsTheRide) {
    fx::EffectFeatures f;
    f.genericInertia = f.make3D = f.motionReveal = true;
    const std::string rest =
        fx::EffectProgram::FragmentText(fx::EffectProgram::kRest, "void main() {}\n", f, "");
    EXPECT_NE(rest.find("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n"
                        "#define FX_MOTION_REVEAL 0\n#define FX_REST 1\n"),
              std::string::npos);
    // Compose is expected to produce the same kRest text that FragmentText gives directly, but
    // only when make3D or motionReveal is on.
    fx::EffectProgram program;
    program.Compose("void main() {}\n", f, false, false, "");
    EXPECT_TRUE(program.Has(fx::EffectProgram::kRest));
    EXPECT_EQ(program.Text(fx::EffectProgram::kRest), rest);
    f.make3D = f.motionReveal = false; // nothing to rest: no second build
    program.Compose("void main() {}\n", f, false, false, "");
    EXPECT_FALSE(program.Has(fx::EffectProgram::kRest));
}

// The kPre and kState builds rename main to fxUnusedMainOrv and leave i_uv and the built-ins as
// written, so a helper such as fxPre can be compiled on its own.
TEST(Assembly, PreAndStateProgramsKeepIUvAndCarryNoFeatureDefines) {
    const std::string body = "vec4 fxPre(vec2 uv) { return vec4(uv, 0, 1); }\n"
                             "void main() { fragColor = vec4(i_uv, 0, 1); }\n";
    const std::string sdk = std::string(ffglex::kFragmentHeader) + ffglex::kEffectHeader;
    const std::string pre = fx::EffectProgram::FragmentText(fx::EffectProgram::kPre, body, {}, "");
    const std::string state =
        fx::EffectProgram::FragmentText(fx::EffectProgram::kState, body, {}, "");
    // rfind with start position 0 can only match at index 0, so this is a prefix test: the SDK
    // headers come first, then only the build's own define.
    EXPECT_EQ(pre.rfind(sdk + "#define FX_PRE 1\n", 0), 0u);
    EXPECT_EQ(state.rfind(sdk + "#define FX_STATE 1\n", 0), 0u);
    for (const std::string& text : {pre, state}) {
        EXPECT_NE(text.find("void fxUnusedMainOrv() { fragColor = vec4(i_uv, 0, 1); }"),
                  std::string::npos);
        // No feature switch appears in either text.
        EXPECT_EQ(text.find("FX_GENERIC_INERTIA"), std::string::npos);
    }
}

} // namespace
