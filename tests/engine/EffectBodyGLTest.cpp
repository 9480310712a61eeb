// The dissolve body skips work that carries no weight and reads what is constant over a
// cell from per-cell data; its pictures stay those of the earlier body, through the whole
// pipeline: byte for byte where the front's noise is read at its grid's nodes, and within
// the front's tolerance where it is read filtered between them.
#include "effects/PixelUnravel.h"
#include "ffgl/ffglqs/Clock.h"
#include "PixelUnravelGLSL.h"
#include "ReferenceGLSL.h"
#include "engine/ShaderAssembly.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using ffglqs::ParamRange;

// The dissolve effect with the earlier body: the same parameters in the same order.
class ReferenceDissolve : public FXBase {
public:
    ReferenceDissolve() {
        AddParam(ParamRange::Create("Dissolve", 0.74f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Speed", 0.3f, {0.0f, 2.0f}));
        AddParam(ParamRange::Create("Dots", 0.8f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Numbers", 0.5f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Lines", 0.5f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Tint", 0.5f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
        // The dissolve's helpers, then the reference main in place of its own.
        DefineEffect(fx::RenameFirstMain(glsl::PixelUnravel, "fxDissolveMainUnused") + "\n" +
                         glsl::PixelUnravel_reference,
                     VELA_PixelUnravel::Options());
    }
};

// Largest difference of one channel between two pictures once quantised to 8 bits, and how
// many channel bytes differ by more than one step and by more than `tolerance` steps.
struct Difference {
    int largest = 0;
    int beyondOne = 0;
    int beyond = 0;
};
Difference Compare(const fxtest::Image& a, const fxtest::Image& b, int tolerance) {
    Difference d;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        const int q =
            std::abs(int(std::lround(a.rgba[i] * 255.0f)) - int(std::lround(b.rgba[i] * 255.0f)));
        d.largest = std::max(d.largest, q);
        d.beyondOne += q > 1 ? 1 : 0;
        d.beyond += q > tolerance ? 1 : 0;
    }
    return d;
}

// Fine texture under the subject: one-pixel stripes of two colours, and a soft-edged disc
// of coverage, so the front crosses detail everywhere.
fxtest::Image FineTexture(int w, int h, float shift) {
    fxtest::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (x - 0.5f * w - shift) / (0.4f * h), dy = (y - 0.5f * h) / (0.4f * h);
            const float a = std::clamp(1.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            const bool odd = ((x + y) & 1) != 0;
            float* p = img.At(x, y);
            p[0] = (odd ? 0.95f : 0.05f) * a;
            p[1] = (odd ? 0.1f : 0.9f) * a;
            p[2] = float((x * 7 + y * 3) % 11) / 10.0f * a;
            p[3] = a;
        }
    return img;
}

class EffectBody : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() {
        // Both effects' clocks follow the host time; read once per process.
        fxtest::FollowHostTime();
    }
};

// The front's noise is read filtered between nodes 0.0035 apart, or a pixel apart where
// pixels are larger: on a picture 286 lines high or more within about 0.002 of the noise,
// which moves the data weight's 0.08-wide edge by at most 0.04, so no byte differs by more
// than 8 steps (measured: 3). On smaller pictures the nodes are the pixels: exact while the
// body rests, and while the ride moves it, the nodes are farther apart than the noise's
// finest octave (measured: 16 steps at 72 lines). Everything else is the earlier body's
// arithmetic on the same values, and within one step where the nodes are the pixels.
// Two steps after the body magnify a difference at a few pixels, which are counted: with
// Mix below 1 the finish re-weights the straight colour of a partly covered pixel by the
// input's coverage (measured: 28 steps at 35 bytes of 2.8 million), and the studio look
// switches its outline's tint where the effect's coverage crosses 0.25.
TEST_F(EffectBody, PicturesMatchTheEarlierBodyWithinTheFrontTolerance) {
    if (!ffglqs::DemoClockEnabled())
        GTEST_SKIP() << "the effect clock was fixed to the wall clock earlier in this process";
    using Settings = std::vector<std::pair<const char*, float>>;
    const struct {
        const char* name;
        int w, h;       // the viewport; a wide one keeps the fields small
        int allocExtra; // texels the host texture holds beyond the picture, each way
        bool fine;      // fine texture in place of the subject
        Settings settings;
        int tolerance;  // 8-bit steps
        int fewAllowed; // bytes beyond the tolerance where a later step magnifies a difference
    } cases[] = {
        // clang-format off
        {"defaults at rest: nodes at the pixels", 256, 72, 0, false,
         {{"Inertia", 0.0f}}, 1, 0},
        {"dense numbers, all data, at rest", 256, 72, 0, false,
         {{"Dissolve", 0.0f}, {"Numbers", 1.0f}, {"Lines", 1.0f}, {"Inertia", 0.0f}}, 1, 0},
        {"volume light alone, at rest", 256, 72, 0, false,
         {{"Volume_3D", 0.6f}, {"Scope", 1.0f}, {"Inertia", 0.0f}}, 1, 0},
        {"motion reveal, at rest", 256, 72, 0, false,
         {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}, {"Inertia", 0.0f}}, 1, 0},
        {"debris, at rest", 256, 72, 0, false,
         {{"Material", 11.0f}, {"Debris", 1.0f}, {"Scope", 1.0f}, {"Inertia", 0.0f}}, 1, 0},
        {"small picture, strong ride", 256, 72, 0, false,
         {{"Inertia", 2.0f}}, 24, 0},
        {"front across fine texture", 640, 360, 0, true,
         {{"Dissolve", 0.5f}, {"Speed", 2.0f}}, 8, 0},
        {"fine texture in a larger host texture", 640, 360, 24, true,
         {{"Dissolve", 0.45f}, {"Numbers", 1.0f}, {"Lines", 1.0f}}, 8, 0},
        {"keyed person", 640, 360, 0, false,
         {{"Scope", 1.0f}, {"Mask_Source", 1.0f}, {"Numbers", 1.0f}, {"Dissolve", 0.4f}}, 8, 0},
        {"volume light, mixed", 640, 360, 0, true,
         {{"Mix", 0.5f}, {"Volume_3D", 1.0f}, {"Dissolve", 0.5f}}, 8, 100},
        {"studio look", 640, 360, 0, false,
         {{"Mix", 0.5f}, {"Volume_3D", 1.0f}, {"Studio_3D", 1.0f}, {"Scope", 1.0f}}, 8, 400},
        {"render scale 75 %", 640, 360, 0, true,
         {{"Render_Scale", 2.0f}, {"Dissolve", 0.5f}}, 8, 0},
        {"render scale 50 %, strong ride", 640, 360, 0, false,
         {{"Render_Scale", 3.0f}, {"Inertia", 2.0f}, {"Dissolve", 0.45f}}, 8, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fxtest::EffectHarness now(std::make_unique<VELA_PixelUnravel>());
        fxtest::EffectHarness before(std::make_unique<ReferenceDissolve>());
        ASSERT_TRUE(now.Init(c.w, c.h));
        ASSERT_TRUE(before.Init(c.w, c.h));
        for (const auto& [param, value] : c.settings) {
            ASSERT_TRUE(now.SetParam(param, value)) << param;
            ASSERT_TRUE(before.SetParam(param, value)) << param;
        }
        Difference worst;
        int beyondTolerance = 0;
        for (int frame = 0; frame < 3; ++frame) {
            const float shift = frame * 0.02f * float(c.w);
            const fxtest::Image input =
                c.fine ? FineTexture(c.w, c.h, shift) : fxtest::MakeSubject(c.w, c.h, shift);
            for (fxtest::EffectHarness* h : {&now, &before}) {
                h->SetInput(input, c.w + c.allocExtra, c.h + c.allocExtra);
                h->SetTime(1.7 + frame * 0.4);
                ASSERT_EQ(h->Frame(), FF_SUCCESS);
            }
            const Difference d = Compare(now.Read(), before.Read(), c.tolerance);
            if (c.fewAllowed == 0) EXPECT_LE(d.largest, c.tolerance) << "frame " << frame;
            EXPECT_LE(d.largest, 64) << "frame " << frame;
            worst.largest = std::max(worst.largest, d.largest);
            worst.beyondOne += d.beyondOne;
            beyondTolerance += d.beyond;
        }
        EXPECT_LE(beyondTolerance, c.fewAllowed);
        std::printf("  %-40s largest %d, beyond one step %d, beyond the tolerance %d bytes\n",
                    c.name, worst.largest, worst.beyondOne, beyondTolerance);
    }
}

} // namespace
