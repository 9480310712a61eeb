// The engine's main wrappers on the driver: the inertia ride, studio 3D and motion reveal
// around an effect body, and the mains of the pre and state programs.
#include "tests/glsl/GLSLEvaluator.h"

#include "ffgl/ffglex/ShaderHeaders.h"

#include <cmath>

using namespace fxtest::shaders;

namespace {

// Adds nothing to fxtest::GLTest; each test builds its own Evaluator and deletes the textures it
// makes.
class MainWrapperGLTest : public fxtest::GLTest {};

// The tests sample pixel centres at (i + 0.5) / kN, so with 4 the centres fall at 0.125, 0.375,
// 0.625 and 0.875.
constexpr int kN = 4; // target size: the wrapper works per pixel, 4 x 4 is plenty

// Sets only the three wrapper switches under test; every other EffectFeatures member keeps its
// default.
fx::EffectFeatures Features(bool inertia, bool studio, bool reveal) {
    fx::EffectFeatures f;
    f.genericInertia = inertia;
    f.make3D = studio;
    f.motionReveal = reveal;
    return f;
}

// Expected shift in texture space is the table's uv shift times maxUV: with maxUV (0.5, 1) and the
// capped row, low-pass rg (0.1, 0) gives dx = -0.02, so pixel 0 moves from 0.0625 to 0.0525. The
// shift runs against the low-pass, and its length is capped at 0.02 times Inertia (1.5 gives
// 0.03).
TEST_F(MainWrapperGLTest, InertiaRideShiftsTheBodyCoordinate) {
    // The body sees the displaced coordinate through i_uv; fxUV0 stays put.
    Evaluator ev("void main() { fragColor = vec4(i_uv, fxUV0); }", Features(true, false, false));
    ASSERT_TRUE(ev.ok()) << ev.log();
    ev.Set("maxUV", 0.5f, 1.0f);
    ev.Set("resolution", 64, 32);
    const struct {
        const char* what;
        float inertia, pre;
        V4 phys, low; // spring displacement in ba; the prepared low-pass in rg
        float dx, dy; // expected shift of the coordinate in uv
    } table[] = {
        {"Inertia 0 never rides", 0, 1, {}, {0.1f, 0, 0, 0}, 0, 0},
        {"negative Inertia never rides", -1, 1, {}, {0.1f, 0, 0, 0}, 0, 0},
        {"below 0.0015 the body rests", 1, 1, {}, {0.001f, 0, 0, 0}, 0, 0},
        {"a long displacement is capped at 0.02", 1, 1, {}, {0.1f, 0, 0, 0}, -0.02f, 0},
        {"the cap scales with Inertia", 1.5f, 1, {}, {0, -0.1f, 0, 0}, 0, 0.03f},
        {"a short displacement rides as it is", 1, 1, {}, {0.003f, 0.004f, 0, 0}, -0.003f, -0.004f},
        {"the low-pass is read, never the spring field itself",
         1,
         1,
         {0, 0, 0.1f, 0},
         {0, 0.05f, 0, 0},
         0,
         -0.02f},
        {"without a prepared low-pass the body rides nothing", 1, 0, {0, 0, 0.1f, 0}, {}, 0, 0},
    };
    for (const auto& row : table) {
        // Fresh 8 x 8 solid textures per row, deleted at the end of the row.
        const GLuint phys = Solid(8, 8, row.phys), low = Solid(8, 8, row.low);
        ev.Bind(kPhys, phys);
        ev.Bind(kInertia, low);
        ev.Set("Inertia", row.inertia);
        // The last row sets fxInertiaPre to 0 with a non-zero spring field and still expects no
        // shift.
        ev.Set("fxInertiaPre", row.pre);
        const auto px = ev.Grid(kN, kN);
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                // Grid returns rows of RGBA floats, four per pixel, row-major.
                const float* p = &px[(size_t(y) * kN + x) * 4];
                // The unshifted coordinate is the pixel centre scaled by maxUV: x = 1 gives 0.375
                // * 0.5 = 0.1875.
                const float ix = (x + 0.5f) / kN * 0.5f, iy = (y + 0.5f) / kN;
                EXPECT_NEAR(p[0], ix + row.dx * 0.5f, 1e-5f) << row.what << " at " << x << "," << y;
                EXPECT_NEAR(p[1], iy + row.dy, 1e-5f) << row.what << " at " << x << "," << y;
                // fxUV0 must stay unshifted in every row, held to a tighter tolerance than i_uv.
                EXPECT_NEAR(p[2], ix, 1e-6f) << row.what;
                EXPECT_NEAR(p[3], iy, 1e-6f) << row.what;
            }
        glDeleteTextures(1, &phys);
        glDeleteTextures(1, &low);
    }
}

// One body compiled twice, with and without make3D, so the off build shows what a disabled feature
// does even at full Studio_3D.
TEST_F(MainWrapperGLTest, StudioLightingStartsAboveItsThreshold) {
    const char* body = "void main() { fragColor = vec4(0.25, 0.5, 0.75, 1.0); }";
    Evaluator on(body, Features(false, true, false));
    Evaluator off(body, Features(false, false, false));
    ASSERT_TRUE(on.ok()) << on.log();
    ASSERT_TRUE(off.ok()) << off.log();
    // Zero input and physics with a uniform mask field give a flat surface apart from what the
    // lighting adds.
    const GLuint zero = Solid(8, 8, {0, 0, 0, 0}), mask = Solid(8, 8, {1, 1, 1, 0.5f});
    for (Evaluator* ev : {&on, &off}) {
        ev->Bind(kInput, zero);
        ev->Bind(kPhys, zero);
        ev->Bind(kMask, mask);
        ev->Set("fieldTexel", 1.0f / 8, 1.0f / 8);
    }
    const V4 flat{0.25f, 0.5f, 0.75f, 1};
    const struct {
        const char* what;
        Evaluator* ev;
        float studio;
        bool lit;
    } table[] = {{"at 0", &on, 0, false},
                 {"at 0.001 exactly", &on, 0.001f, false},
                 {"at 0.5", &on, 0.5f, true},
                 {"compiled out", &off, 1, false}};
    for (const auto& row : table) {
        row.ev->Set("Studio_3D", row.studio);
        const auto px = row.ev->Grid(kN, kN);
        float change = 0;
        // Sums the absolute change over every channel of all 16 pixels; i % 4 picks the matching
        // channel of the flat colour.
        for (size_t i = 0; i < px.size(); ++i) change += std::fabs(px[i] - flat[i % 4]);
        // Unlit rows must match exactly, so any lighting that leaks in below the threshold fails.
        if (row.lit)
            EXPECT_GT(change, 0.01f) << row.what;
        else
            EXPECT_EQ(change, 0.0f) << row.what;
    }
    glDeleteTextures(1, &zero);
    glDeleteTextures(1, &mask);
}

// The body writes a fixed effect colour; each row expects mix(input, effect, effectShare). For the
// soft-edge row, share 0.5 gives green 0.2 + (0.5 - 0.2) * 0.5 = 0.35.
TEST_F(MainWrapperGLTest, MotionRevealShowsTheEffectOnlyWhereThePictureMoves) {
    Evaluator ev("void main() { fragColor = vec4(0.0, 0.5, 0.0, 0.5); }",
                 Features(false, false, true));
    ASSERT_TRUE(ev.ok()) << ev.log();
    const V4 input{0.4f, 0.2f, 0.1f, 0.8f}, effect{0, 0.5f, 0, 0.5f};
    const GLuint in = Solid(8, 8, input);
    ev.Bind(kInput, in);
    const struct {
        const char* what;
        float mode, motion, reveal, effectShare;
    } table[] = {
        {"reveal off", 0, 1, 0, 1},
        {"a still picture shows the input", 1, 1, 0, 0},
        {"a moving picture shows the effect", 1, 1, 1, 1},
        {"half a reveal in the trail's soft edge", 1, 1, 0.26f, 0.5f},
        {"Motion 0.5 keeps half the effect where still", 1, 0.5f, 0, 0.5f},
        {"Motion at 0.001 is at rest", 1, 0.001f, 0, 1},
        {"Motion beyond 1 cannot overshoot the input", 1, 3, 0, 0},
    };
    for (const auto& row : table) {
        // The reveal amount lives in the red channel only.
        const GLuint reveal = Solid(8, 8, {row.reveal, 0, 0, 0});
        ev.Bind(kReveal, reveal);
        ev.Set("Motion_Mode", row.mode);
        ev.Set("Motion", row.motion);
        const auto px = ev.Grid(kN, kN);
        // Every texture is uniform, so the first and last pixels stand for the whole grid.
        for (int k = 0; k < 4; ++k) {
            const float want = input[k] + (effect[k] - input[k]) * row.effectShare;
            EXPECT_NEAR(px[k], want, 1e-5f) << row.what << ", component " << k;
            EXPECT_NEAR(px[px.size() - 4 + k], want, 1e-5f) << row.what << ", last pixel";
        }
        glDeleteTextures(1, &reveal);
    }
    glDeleteTextures(1, &in);
}

// Declares every parameter except the three feature ones; the inertia-only build must still
// compile, while studio 3D or motion reveal must fail for lack of their uniforms, which the tests
// read as a program id of 0.
TEST_F(MainWrapperGLTest, WrapperReadsFeatureParametersOnlyWhenBuiltWithTheFeature) {
    // An effect without studio 3D or the engine's motion block declares none of their
    // parameters; the library itself needs Scope, Mask_Source, Luma_Key and Inertia.
    const auto program = [](const fx::EffectFeatures& f) {
        std::string uniforms;
        for (const auto& p : kParams) {
            const std::string name = p.name;
            if (name != "Studio_3D" && name != "Motion_Mode" && name != "Motion")
                uniforms += "uniform float " + name + ";\n";
        }
        return fx::EffectProgram::FragmentText(
            fx::EffectProgram::kFull, "void main() { fragColor = vec4(1.0); }", f, uniforms);
    };
    std::string log;
    const GLuint plain = fxtest::CompileProgram(ffglex::kEffectVertexShader,
                                                program(Features(true, false, false)), &log);
    EXPECT_NE(plain, 0u) << log;
    glDeleteProgram(plain);
    const GLuint studio = fxtest::CompileProgram(ffglex::kEffectVertexShader,
                                                 program(Features(true, true, false)), &log);
    EXPECT_EQ(studio, 0u) << "studio 3D needs its parameter";
    const GLuint reveal = fxtest::CompileProgram(ffglex::kEffectVertexShader,
                                                 program(Features(true, false, true)), &log);
    EXPECT_EQ(reveal, 0u) << "motion reveal needs its parameters";
}

// A body with its own main plus the two memory-pass functions.
const char* const kMemoryBody = R"(
vec4 fxPre(vec2 uv) { return vec4(1e6, -1e6, uv.x, -uv.y); }
vec4 fxState(vec2 uv) { return vec4(-5.0, 1e6, uv.x, uv.y); }
void main() { fragColor = vec4(i_uv, 0.0, 1.0); }
)";

// The pass mains call fxPre or fxState, never the body's main: expected values follow those
// functions. Pre clamps to [-65000, 65000], state to [0, 65000].
TEST_F(MainWrapperGLTest, MemoryPassMainsClampToHalfFloatRange) {
    const struct {
        const char* what;
        fx::EffectProgram::Build pass;
        // fxPre returns -uv.y and fxState +uv.y, so sy gives the sign the fourth channel should
        // carry.
        float x, y, sy; // expected x, y and the sign of the uv.y channel
        float lo;       // lower clamp
    } table[] = {{"pre", fx::EffectProgram::kPre, 65000, -65000, -1, -65000},
                 {"state", fx::EffectProgram::kState, 0, 65000, 1, 0}};
    for (const auto& row : table) {
        Evaluator ev = Evaluator::FromProgram(MemoryPassProgram(kMemoryBody, row.pass));
        ASSERT_TRUE(ev.ok()) << row.what << ": " << ev.log();
        // maxUV is set away from 1 so that texture-space and uv-space coordinates would differ.
        ev.Set("maxUV", 0.5f, 0.25f);
        const auto px = ev.Grid(kN, kN);
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const float* p = &px[(size_t(y) * kN + x) * 4];
                const float u = (x + 0.5f) / kN, v = (y + 0.5f) / kN;
                EXPECT_EQ(p[0], row.x) << row.what;
                EXPECT_EQ(p[1], row.y) << row.what;
                EXPECT_NEAR(p[2], u, 1e-6f) << row.what << ": uv space, not texture space";
                // Row y = 0 has v = 0.125: state expects max(0.125, 0) = 0.125, pre expects
                // max(-0.125, -65000) = -0.125.
                EXPECT_NEAR(p[3], std::max(row.sy * v, row.lo), 1e-6f) << row.what;
            }
    }
}

} // namespace
