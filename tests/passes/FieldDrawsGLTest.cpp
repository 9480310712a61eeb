// The mask chain in three draws (mask with the motion field, blur across, blur down with the
// stabiliser) against the five draws it replaced, kept as references: mask, motion, the
// blur program twice and the field stabiliser. Two frames of each case, the first drawn by
// the old draws alone so both sides start from the same last frame.
#include "tests/passes/PassRig.h"

#include "EngineGLSL.h"
#include "ReferenceGLSL.h"

#include <cmath>
#include <functional>

namespace fxtest {
namespace {

constexpr int kFieldW = 48, kFieldH = 27, kScale = 4;

struct Settings {
    float maskMode = 0, lumaKey = 0.12f;
    float sens = 0.6f, decay = 0.92f, amin = 0.3f;
    Vec2 maxUV{1, 1};
};

struct Fields {
    Image raw, motion, mask; // raw mask, motion field, steadied mask field
};

Vec2 FieldTexel() {
    return {1.0f / kFieldW, 1.0f / kFieldH};
}

Fields OldDraws(const Image& input, const Fields& last, const Settings& s, float warm) {
    Fields out;
    out.raw = PassRig(glsl::mask_fs)
                  .Texture("inputTexture", input)
                  .Set("maxUV", s.maxUV)
                  .Set("fieldTexel", FieldTexel())
                  .Set("maskMode", s.maskMode)
                  .Set("lumaKey", s.lumaKey)
                  .Draw(kFieldW, kFieldH);
    out.motion = PassRig(glsl::motion_fs)
                     .Texture("inputTexture", input)
                     .Texture("prevTex", last.motion)
                     .Set("maxUV", s.maxUV)
                     .Set("fieldTexel", FieldTexel())
                     .Set("sens", s.sens)
                     .Set("decay", s.decay)
                     .Set("warm", warm)
                     .Draw(kFieldW, kFieldH);
    Image across = PassRig(glsl::blur_fs)
                       .Texture("src", out.raw)
                       .Set("dir", {FieldTexel().x, 0})
                       .Set("passIndex", 0.0f)
                       .Draw(kFieldW, kFieldH);
    Image down = PassRig(glsl::blur_fs)
                     .Texture("src", across)
                     .Set("dir", {0, FieldTexel().y})
                     .Set("passIndex", 1.0f)
                     .Draw(kFieldW, kFieldH);
    out.mask = PassRig(glsl::field_stab_fs)
                   .Texture("curTex", down)
                   .Texture("prevTex", last.mask)
                   .Set("amin", s.amin)
                   .Set("warm", warm)
                   .Draw(kFieldW, kFieldH);
    return out;
}

Fields NewDraws(const Image& input, const Fields& last, const Settings& s, float warm) {
    std::vector<Image> both = PassRig(glsl::mask_motion_fs)
                                  .Texture("inputTexture", input)
                                  .Texture("prevTex", last.motion)
                                  .Set("maxUV", s.maxUV)
                                  .Set("fieldTexel", FieldTexel())
                                  .Set("maskMode", s.maskMode)
                                  .Set("lumaKey", s.lumaKey)
                                  .Set("sens", s.sens)
                                  .Set("decay", s.decay)
                                  .Set("warm", warm)
                                  .DrawTargets(kFieldW, kFieldH, 2);
    Fields out;
    out.raw = both[0];
    out.motion = both[1];
    Image across = PassRig(glsl::blur_h_fs)
                       .Texture("src", out.raw)
                       .Set("dir", {FieldTexel().x, 0})
                       .Draw(kFieldW, kFieldH);
    out.mask = PassRig(glsl::mask_finish_fs)
                   .Texture("src", across)
                   .Texture("prevTex", last.mask)
                   .Set("dir", {0, FieldTexel().y})
                   .Set("amin", s.amin)
                   .Set("warm", warm)
                   .Draw(kFieldW, kFieldH);
    return out;
}

using Picture = std::function<Rgba(int x, int y)>;

Image Input(const Picture& at) {
    Image image(kFieldW * kScale, kFieldH * kScale);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.At(x, y) = at(x, y);
    return image;
}

// A soft-edged disc of premultiplied grey at centre (cx, cy) in input pixels.
Picture Body(float cx, float cy, float radius, float grey) {
    return [=](int x, int y) {
        float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        float a = d < radius ? 1.0f : 0.0f;
        return Rgba{grey * a, grey * a, grey * a, a};
    };
}

// Independent noise per input pixel, with fully transparent and colour-without-alpha pixels.
Picture Texture(int salt) {
    return [=](int x, int y) {
        float h = Hash01(x, y, salt);
        float a = h < 0.15f ? 0.0f : Hash01(x, y, salt + 1);
        float r = h < 0.05f ? 0.7f : a * Hash01(x, y, salt + 2); // 5 %: colour at alpha 0
        return Rgba{r, a * Hash01(x, y, salt + 3), a * Hash01(x, y, salt + 4), a};
    };
}

class FieldDrawsTest : public GLTest {};

TEST_F(FieldDrawsTest, ThreeDrawsGiveTheFieldsOfTheFiveTheyReplace) {
    const float w = kFieldW * kScale, h = kFieldH * kScale;
    Settings alpha, luma, full, partly, still;
    luma.maskMode = 1;
    luma.sens = 1;
    luma.amin = 0.1f;
    full.maskMode = 2;
    full.sens = 0;
    full.decay = 0.5f;
    partly.maxUV = {0.75f, 0.6f};
    still.amin = 1;
    struct Case {
        const char* name;
        Picture first, second;
        Settings settings;
        float warm; // of the second frame; the first always has 0
    };
    const Case cases[] = {
        {"fine texture, changing", Texture(10), Texture(20), alpha, 1},
        {"fine texture, luma key", Texture(30), Texture(40), luma, 1},
        {"sharp edge moving 3 pixels", Body(0.4f * w, 0.5f * h, 0.3f * h, 0.8f),
         Body(0.4f * w + 3, 0.5f * h, 0.3f * h, 0.8f), alpha, 1},
        {"sharp edge, full frame", Body(0.3f * w, 0.4f * h, 0.25f * h, 0.9f),
         Body(0.3f * w + 7, 0.4f * h + 2, 0.25f * h, 0.9f), full, 1},
        {"body entering at the edge", [](int, int) { return Rgba{}; },
         Body(-0.1f * h, 0.5f * h, 0.3f * h, 0.6f), alpha, 1},
        {"partly visible input", Texture(50), Body(0.3f * w, 0.3f * h, 0.2f * h, 0.7f), partly, 1},
        {"first frame (warming up)", Texture(60), Texture(70), alpha, 0},
        {"still picture, no smoothing", Texture(80), Texture(80), still, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields zero{Image(kFieldW, kFieldH), Image(kFieldW, kFieldH), Image(kFieldW, kFieldH)};
        const Fields last = OldDraws(Input(c.first), zero, c.settings, 0);
        const Image input = Input(c.second);
        const Fields want = OldDraws(input, last, c.settings, c.warm);
        const Fields got = NewDraws(input, last, c.settings, c.warm);
        // Same taps and the same arithmetic: the raw mask to the bit but for the compiler's
        // freedom; the motion field and the mask field to float rounding. Taps on texel
        // centres are read unfiltered now, the texel itself, where a filtered read took in
        // the coordinate's rounding (about 1e-6); the vertical blur no longer goes through a
        // target (in the engine, a half-float one) before the stabiliser.
        ExpectImageNear(got.raw, want.raw, 1e-6f, "raw mask");
        ExpectImageNear(got.motion, want.motion, 1e-5f, "motion field");
        ExpectImageNear(got.mask, want.mask, 1e-5f, "mask field");
    }
}

} // namespace
} // namespace fxtest
