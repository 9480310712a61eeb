// The engine vertex program, the blit and history copy passes, and every pass's uniforms.
#include "tests/passes/PassRig.h"

#include "EngineGLSL.h"

#include <cmath>
#include <initializer_list>

namespace fxtest {
namespace {

Image Numbered(int w, int h) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.At(x, y) = {float(x), float(y), Hash01(x, y, 1), 1};
    return image;
}

class CopyPassesTest : public GLTest {};

TEST_F(CopyPassesTest, BlitCopiesTexelForTexelAndScalesLinearly) {
    Image src = Numbered(6, 4);
    ExpectImageNear(PassRig(glsl::blit_fs).Texture("src", src).Draw(6, 4), src, 1e-6f, "same size");
    Image up = Evaluate(15, 9, [&](Vec2 uv) { return Sample(src, uv); });
    ExpectImageNear(PassRig(glsl::blit_fs).Texture("src", src).Draw(15, 9), up, 1e-5f, "scaled up");
}

TEST_F(CopyPassesTest, HistoryCopyTakesOnlyTheVisiblePart) {
    // 6 x 4 visible of an 8 x 6 allocation: output texel centres map onto input texel centres.
    Image input = Numbered(8, 6);
    Image visible(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) visible.At(x, y) = input.At(x, y);
    Image out = PassRig(glsl::history_copy_fs)
                    .Texture("inputTexture", input)
                    .Set("maxUV", {6.0f / 8, 4.0f / 6})
                    .Draw(6, 4);
    ExpectImageNear(out, visible, 1e-5f, "history slot");
}

TEST_F(CopyPassesTest, EveryPassTakesItsUniformsAndStaysFiniteWhenTheyAreZero) {
    // The names and types the engine sets on each program; PassRig fails on any uniform that
    // is not active or does not take the value's type. All values zero, as when the engine
    // missed one: the field passes feed back, so a NaN written once would never leave.
    struct Program {
        const char* name;
        const char* fragment;
        std::initializer_list<const char*> samplers, floats, vec2s;
    };
    const Program programs[] = {
        {"mask", glsl::mask_fs, {"inputTexture"}, {"maskMode", "lumaKey"}, {"maxUV", "fieldTexel"}},
        {"mask and motion",
         glsl::mask_motion_fs,
         {"inputTexture", "prevTex"},
         {"maskMode", "lumaKey", "sens", "decay", "warm"},
         {"maxUV", "fieldTexel"}},
        {"blur across", glsl::blur_h_fs, {"src"}, {}, {"dir"}},
        {"blur down and steady",
         glsl::mask_finish_fs,
         {"src", "prevTex"},
         {"amin", "warm"},
         {"dir"}},
        {"input stabiliser",
         glsl::input_stab_fs,
         {"inputTexture", "prevTex"},
         {"amin", "warm"},
         {}},
        {"reveal",
         glsl::reveal_fs,
         {"curTex", "prevTex", "histTex"},
         {"thr", "decay", "warm"},
         {"texel"}},
        {"physics signal", glsl::physics_signal_fs, {"fieldTex", "physVTex"}, {}, {"fieldTexel"}},
        {"physics",
         glsl::physics_fs,
         {"fieldTex", "physTex", "physVTex", "signalTex"},
         {"dt", "warm", "inertia"},
         {"fieldTexel"}},
        {"inertia", glsl::inertia_fs, {"physTex"}, {"aspYX"}, {}},
        {"blit", glsl::blit_fs, {"src"}, {}, {}},
        {"history copy", glsl::history_copy_fs, {"inputTexture"}, {}, {"maxUV"}},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(EngineProgram(p.fragment), 0u);
        PassRig rig(p.fragment);
        for (const char* s : p.samplers) rig.Texture(s, Image(1, 1));
        for (const char* f : p.floats) rig.Set(f, 0.0f);
        for (const char* v : p.vec2s) rig.Set(v, Vec2{0, 0});
        Image out = rig.Draw(2, 2);
        for (const Rgba& t : out.texels) {
            EXPECT_TRUE(std::isfinite(t.r) && std::isfinite(t.g) && std::isfinite(t.b) &&
                        std::isfinite(t.a));
        }
    }
}

} // namespace
} // namespace fxtest
