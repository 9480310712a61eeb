// Physics field (optical flow and spring) and the inertia low-pass on the driver.
#include "tests/passes/PassRig.h"

#include "EngineGLSL.h"
#include "ReferenceGLSL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace fxtest {
namespace {

struct PhysicsInputs {
    Image field;  // mask field: g soft mask, a luma
    Image phys;   // rg body velocity, ba displacement
    Image spring; // rg spring velocity, b/a last frame's mask g/a
};

// The tracking signal's differences and change per texel, as the physics pass samples them.
Image DrawSignal(const PhysicsInputs& in, const PhysicsUniforms& u) {
    return PassRig(glsl::physics_signal_fs)
        .Texture("fieldTex", in.field)
        .Texture("physVTex", in.spring)
        .Set("fieldTexel", u.fieldTexel)
        .Draw(in.field.width + 6, in.field.height + 6); // three texels around the field
}

// This frame's spring element (index 0) and physics element (index 1), from one draw.
std::vector<Image> DrawBothElements(const PhysicsInputs& in, const PhysicsUniforms& u) {
    const Image signal = DrawSignal(in, u);
    return PassRig(glsl::physics_fs)
        .Texture("fieldTex", in.field)
        .Texture("physTex", in.phys)
        .Texture("physVTex", in.spring)
        .Texture("signalTex", signal)
        .Set("fieldTexel", u.fieldTexel)
        .Set("dt", u.dt)
        .Set("warm", u.warm)
        .Set("inertia", u.inertia)
        .DrawTargets(in.field.width, in.field.height, 2);
}

// The element u.stage names: 0 the spring element, 1 the physics element.
Image DrawPhysics(const PhysicsInputs& in, const PhysicsUniforms& u) {
    return DrawBothElements(in, u)[u.stage < 0.5f ? 0 : 1];
}

// The same frame by the earlier program: one draw per element, `stage` choosing it.
Image DrawPhysicsTwoDraws(const PhysicsInputs& in, const PhysicsUniforms& u) {
    return PassRig(glsl::physics_two_draws_fs)
        .Texture("fieldTex", in.field)
        .Texture("physTex", in.phys)
        .Texture("physVTex", in.spring)
        .Set("fieldTexel", u.fieldTexel)
        .Set("dt", u.dt)
        .Set("warm", u.warm)
        .Set("inertia", u.inertia)
        .Set("stage", u.stage)
        .Draw(in.field.width, in.field.height);
}

Image ReferencePhysicsImage(const PhysicsInputs& in, const PhysicsUniforms& u) {
    return Evaluate(in.field.width, in.field.height,
                    [&](Vec2 uv) { return ReferencePhysics(in.field, in.phys, in.spring, uv, u); });
}

// Uniform fields of a still picture: this frame's signal equals last frame's. The mask's r
// and b differ from g so that reading the wrong channel shows.
PhysicsInputs StillPicture(int w, int h, float maskG, Rgba phys, Vec2 springVel) {
    return {Image(w, h, {1 - maskG, maskG, 1 - maskG, 0.5f}), Image(w, h, phys),
            Image(w, h, {springVel.x, springVel.y, maskG, 0.5f})};
}

Image DrawInertia(const Image& phys, float aspYX) {
    return PassRig(glsl::inertia_fs)
        .Texture("physTex", phys)
        .Set("aspYX", aspYX)
        .Draw(phys.width, phys.height);
}

class PhysicsTest : public GLTest {};

TEST_F(PhysicsTest, StillPictureVelocityDecaysByKeep) {
    struct Case {
        const char* name;
        float maskG, dt, keep;
    };
    const Case cases[] = {
        {"outside the body, 60 fps", 0, 1.0f / 60, 0.93551f},
        {"inside the body, 60 fps", 1, 1.0f / 60, 0.97531f},
        {"outside the body, 30 fps", 0, 1.0f / 30, 0.87517f},
        {"inside the body, 30 fps", 1, 1.0f / 30, 0.95123f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsInputs in = StillPicture(12, 12, c.maskG, {0.4f, -0.2f, 0, 0}, {0, 0});
        PhysicsUniforms u;
        u.fieldTexel = {1.0f / 12, 1.0f / 12};
        u.dt = c.dt;
        u.stage = 1;
        Image out = DrawPhysics(in, u);
        EXPECT_NEAR(out.At(5, 5).r, 0.4f * c.keep, 1e-4f);
        EXPECT_NEAR(out.At(5, 5).g, -0.2f * c.keep, 1e-4f);
        ExpectImageNear(out, ReferencePhysicsImage(in, u), 1e-5f, c.name);
    }
}

TEST_F(PhysicsTest, StillPictureSpringReturnsToRestWithOvershoot) {
    PhysicsInputs in = StillPicture(4, 4, 1, {0, 0, 0.05f, 0}, {0, 0});
    PhysicsUniforms u;
    u.fieldTexel = {1.0f / 4, 1.0f / 4};
    float lowest = 1, late = 0;
    for (int frame = 0; frame < 40; ++frame) {
        u.stage = 0;
        Image spring = DrawPhysics(in, u);
        u.stage = 1;
        in.phys = DrawPhysics(in, u);
        in.spring = spring;
        float d = in.phys.At(1, 1).b;
        lowest = std::min(lowest, d);
        if (frame >= 30) late = std::max(late, std::fabs(d));
    }
    EXPECT_LT(lowest, -0.005f) << "the spring should swing past rest";
    EXPECT_LT(late, 0.01f) << "and settle";
}

TEST_F(PhysicsTest, DisplacementAndAccelerationStayBounded) {
    struct Case {
        const char* name;
        Rgba phys;
        Vec2 springVel;
        float inertia, stage;
        Vec2 want; // displacement (b, a) from stage 1, spring velocity (r, g) from stage 0
    };
    const Case cases[] = {
        // Spring velocity 5 uv/s would carry the displacement well past 0.08 in one frame.
        {"displacement clamps at 0.08", {0, 0, 0.079f, -0.079f}, {5, -5}, 1, 1, {0.08f, -0.08f}},
        {"and at -0.08", {0, 0, -0.079f, 0.079f}, {-5, 5}, 1, 1, {-0.08f, 0.08f}},
        // Velocity 3 decays by 0.0645 in 1/60 s, an acceleration of -11.6 clamped to -6:
        // sv = -3 x (-6) x inertia 2 x dt.
        {"acceleration clamps at 6", {3, -3, 0, 0}, {0, 0}, 2, 0, {0.6f, -0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsUniforms u;
        u.fieldTexel = {1.0f / 6, 1.0f / 6};
        u.inertia = c.inertia;
        u.stage = c.stage;
        Rgba got = DrawPhysics(StillPicture(6, 6, 0, c.phys, c.springVel), u).At(3, 3);
        Vec2 written = c.stage > 0.5f ? Vec2{got.b, got.a} : Vec2{got.r, got.g};
        EXPECT_NEAR(written.x, c.want.x, 1e-5f);
        EXPECT_NEAR(written.y, c.want.y, 1e-5f);
    }
}

TEST_F(PhysicsTest, WarmUpWritesZerosButRecordsTheSignal) {
    PhysicsInputs in{Image(10, 8), Image(10, 8), Image(10, 8)};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            in.field.At(x, y) = {Hash01(x, y, 1), Hash01(x, y, 2), Hash01(x, y, 3),
                                 Hash01(x, y, 4)};
            in.phys.At(x, y) = {Hash01(x, y, 5), -Hash01(x, y, 6), 0.05f * Hash01(x, y, 7), -0.05f};
            in.spring.At(x, y) = {Hash01(x, y, 8), Hash01(x, y, 9), Hash01(x, y, 10),
                                  Hash01(x, y, 11)};
        }
    }
    PhysicsUniforms u;
    u.fieldTexel = {1.0f / 10, 1.0f / 8};
    u.warm = 0;
    u.stage = 0;
    Image signal = Evaluate(10, 8, [&](Vec2 uv) {
        Rgba f = Sample(in.field, uv);
        return Rgba{0, 0, f.g, f.a};
    });
    ExpectImageNear(DrawPhysics(in, u), signal, 1e-6f, "spring stage");
    u.stage = 1;
    ExpectImageNear(DrawPhysics(in, u), Image(10, 8), 0, "physics stage");
}

TEST_F(PhysicsTest, ShiftedBlobMovesTheBodyAlongTheShift) {
    // A textured blob, moved between last frame's signal (spring b, a) and this frame's
    // (mask g, a). One field texel per 1/60 s is 60/32 uv/s across and 60/24 up.
    const int w = 32, h = 24;
    auto blob = [](float x, float y) {
        float dx = x - 15.5f, dy = y - 11.5f;
        float envelope = std::exp(-(dx * dx + dy * dy) / (2 * 4.0f * 4.0f));
        return envelope * (0.75f + 0.25f * std::cos(1.3f * x) * std::cos(0.9f * y));
    };
    struct Case {
        const char* name;
        float sx, sy;             // shift in field texels
        float minAlong, maxAlong; // body velocity along the shift inside the blob, uv/s
    };
    const Case cases[] = {
        {"one texel right", 1, 0, 0.5f, 4},
        {"one texel left", -1, 0, 0.5f, 4},
        {"one texel up", 0, 1, 0.5f, 4},
        // Flow under 0.03 uv/s is noise and dropped; around 0.06 it counts in part.
        {"drift of 0.019 uv/s", 0.01f, 0, 0, 0},
        {"drift of 0.06 uv/s", 0.032f, 0, 0.002f, 0.6f * 0.06f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsInputs in{Image(w, h), Image(w, h), Image(w, h)};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float before = blob(float(x), float(y));
                float now = blob(x - c.sx, y - c.sy);
                in.field.At(x, y) = {now, now, now, now};
                in.spring.At(x, y) = {0, 0, before, before};
            }
        }
        PhysicsUniforms u;
        u.fieldTexel = {1.0f / w, 1.0f / h};
        u.stage = 1;
        Image out = DrawPhysics(in, u);
        float length = std::hypot(c.sx, c.sy);
        for (int y = 9; y <= 14; ++y) {
            for (int x = 13; x <= 18; ++x) {
                Rgba v = out.At(x, y);
                float along = (v.r * c.sx + v.g * c.sy) / length;
                float across = (v.g * c.sx - v.r * c.sy) / length;
                EXPECT_GE(along, c.minAlong) << "texel " << x << ", " << y;
                EXPECT_LE(along, c.maxAlong) << "texel " << x << ", " << y;
                EXPECT_LE(std::fabs(across), 0.5f * along) << "texel " << x << ", " << y;
            }
        }
        ExpectImageNear(out, ReferencePhysicsImage(in, u), 2e-5f, "against the reference");
    }
}

TEST_F(PhysicsTest, BothStagesMatchReferenceOnRandomFields) {
    const int w = 16, h = 12;
    PhysicsInputs in{Image(w, h), Image(w, h), Image(w, h)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Smooth signals, so the flow solve is well conditioned and comparable.
            float s = 0.5f + 0.4f * std::sin(0.7f * x + 0.3f * y) * std::cos(0.5f * y);
            float t =
                0.5f + 0.4f * std::sin(0.7f * x + 0.3f * y - 0.2f) * std::cos(0.5f * y + 0.1f);
            in.field.At(x, y) = {Hash01(x, y, 7), s, Hash01(x, y, 8), 0.6f * s + 0.2f};
            in.spring.At(x, y) = {Hash01(x, y, 1) - 0.5f, Hash01(x, y, 2) - 0.5f, t,
                                  0.6f * t + 0.2f};
            in.phys.At(x, y) = {Hash01(x, y, 3) - 0.5f, Hash01(x, y, 4) - 0.5f,
                                0.16f * Hash01(x, y, 5) - 0.08f, 0.16f * Hash01(x, y, 6) - 0.08f};
        }
    }
    PhysicsUniforms u;
    u.fieldTexel = {1.0f / w, 1.0f / h};
    u.dt = 1.0f / 50;
    u.inertia = 1.3f;
    for (float stage : {0.0f, 1.0f}) {
        u.stage = stage;
        ExpectImageNear(DrawPhysics(in, u), ReferencePhysicsImage(in, u), 2e-5f,
                        stage < 0.5f ? "spring stage" : "physics stage");
    }
}

// How far two physics elements are apart: the largest difference of body velocity (r, g)
// and displacement (b, a); NaN where one is NaN and the other is not.
struct Apart {
    float velocity = 0, displacement = 0;
};
Apart HowFarApart(const Image& a, const Image& b) {
    Apart d;
    auto diff = [](float x, float y) {
        if (std::isnan(x) && std::isnan(y)) return 0.0f;
        return std::isnan(x) || std::isnan(y) ? std::nanf("") : std::fabs(x - y);
    };
    auto worst = [](float m, float v) {
        return std::isnan(v) || std::isnan(m) ? v : std::max(m, v);
    };
    for (size_t i = 0; i < a.texels.size(); ++i) {
        const Rgba &p = a.texels[i], &q = b.texels[i];
        d.velocity = worst(d.velocity, std::max(diff(p.r, q.r), diff(p.g, q.g)));
        d.displacement = worst(d.displacement, std::max(diff(p.b, q.b), diff(p.a, q.a)));
    }
    return d;
}

// Sharing the signal's reads is exact in real arithmetic; in floats the body velocity and
// the displacement stay within 1e-4 of the earlier two draws, frame after frame, with the
// fields fed back as the engine does. Flow enters the velocity with weight 0.6 where the
// window has structure, so it stays within 1e-4 / 0.6 there.
TEST_F(PhysicsTest, SharedSignalReadsKeepVelocityAndDisplacementWithin1e4) {
    struct Sequence {
        const char* name;
        int w, h;
        // The mask field's soft mask g and luma a of frame f at texel (x, y).
        std::function<Rgba(int f, int x, int y)> field;
    };
    auto blob = [](float x, float y, float cx, float cy, float r) {
        const float d = std::hypot(x - cx, y - cy);
        return std::clamp((r - d) / 2.0f + 0.5f, 0.0f, 1.0f);
    };
    const Sequence sequences[] = {
        {"a textured body crossing the picture and leaving by its edge", 40, 24,
         [&](int f, int x, int y) {
             const float m = blob(float(x), float(y), 8.0f + 3.0f * f, 11.0f, 7.0f);
             const float l = m * (0.6f + 0.3f * std::cos(0.9f * x) * std::sin(0.7f * y));
             return Rgba{m, m, m, l};
         }},
        {"a body cut off by the bottom edge, swaying", 32, 20,
         [&](int f, int x, int y) {
             const float m =
                 blob(float(x), float(y), 16.0f + 2.5f * std::sin(0.8f * f), 0.0f, 9.0f);
             return Rgba{m, m, m, 0.3f + 0.5f * m};
         }},
        {"noise that changes every frame", 24, 16,
         [&](int f, int x, int y) {
             const float n = Hash01(x + 31 * f, y, 3);
             return Rgba{n, n, Hash01(x, y + 17 * f, 4), Hash01(x, y, 5 + f)};
         }},
    };
    float worstVelocity = 0, worstDisplacement = 0;
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        PhysicsUniforms u;
        u.fieldTexel = {1.0f / seq.w, 1.0f / seq.h};
        u.dt = 1.0f / 60;
        u.inertia = 1.5f;
        PhysicsInputs now{Image(seq.w, seq.h), Image(seq.w, seq.h), Image(seq.w, seq.h)};
        PhysicsInputs before = now;
        for (int f = 0; f < 10; ++f) {
            u.warm = f < 2 ? 0.0f : 1.0f;
            for (int y = 0; y < seq.h; ++y)
                for (int x = 0; x < seq.w; ++x) now.field.At(x, y) = seq.field(f, x, y);
            before.field = now.field;
            const std::vector<Image> both = DrawBothElements(now, u);
            u.stage = 0;
            const Image springBefore = DrawPhysicsTwoDraws(before, u);
            u.stage = 1;
            const Image physBefore = DrawPhysicsTwoDraws(before, u);
            const Apart d = HowFarApart(both[1], physBefore);
            const Apart spring = HowFarApart(both[0], springBefore);
            EXPECT_LE(d.velocity, 1e-4f) << "frame " << f;
            EXPECT_LE(d.displacement, 1e-4f) << "frame " << f;
            EXPECT_LE(spring.velocity, 1e-3f) << "spring velocity, frame " << f;
            EXPECT_EQ(spring.displacement, 0.0f) << "the recorded signal, frame " << f;
            worstVelocity = std::max(worstVelocity, d.velocity);
            worstDisplacement = std::max(worstDisplacement, d.displacement);
            now.spring = both[0];
            now.phys = both[1];
            before.spring = springBefore;
            before.phys = physBefore;
        }
    }
    std::printf("shared signal reads: velocity within %.3g uv/s, displacement within %.3g uv\n",
                worstVelocity, worstDisplacement);
}

// Crafted single frames: noise and sharp edges (badly conditioned flow), clamped
// displacement and acceleration, warm-up, a NaN that must travel the same way, one row.
TEST_F(PhysicsTest, SharedSignalReadsMatchTheTwoDrawsOnCraftedFrames) {
    struct Case {
        const char* name;
        int w, h;
        float warm, dt, inertia;
        bool poison;
    };
    const Case cases[] = {
        {"noise and edges", 24, 14, 1, 1.0f / 60, 1, false},
        {"warming up", 24, 14, 0, 1.0f / 60, 1, false},
        {"slow frames, strong inertia", 17, 9, 1, 1.0f / 15, 2, false},
        {"fast frames, no inertia", 9, 17, 1, 1.0f / 240, 0, false},
        {"a NaN in the previous physics", 16, 12, 1, 1.0f / 60, 1, true},
        {"one row", 20, 1, 1, 1.0f / 60, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsInputs in{Image(c.w, c.h), Image(c.w, c.h), Image(c.w, c.h)};
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const float edge = (x * 3 + y * 2) % 7 < 3 ? 1.0f : 0.0f;
                in.field.At(x, y) = {edge, 0.7f * edge + 0.3f * Hash01(x, y, 1), Hash01(x, y, 2),
                                     Hash01(x, y, 3)};
                in.spring.At(x, y) = {4 * Hash01(x, y, 4) - 2, 4 * Hash01(x, y, 5) - 2,
                                      Hash01(x, y, 6), Hash01(x, y, 7)};
                in.phys.At(x, y) = {8 * Hash01(x, y, 8) - 4, 8 * Hash01(x, y, 9) - 4,
                                    0.2f * Hash01(x, y, 10) - 0.1f, 0.2f * Hash01(x, y, 11) - 0.1f};
            }
        }
        if (c.poison) in.phys.At(c.w / 2, c.h / 2).r = std::nanf("");
        PhysicsUniforms u;
        u.fieldTexel = {1.0f / c.w, 1.0f / c.h};
        u.warm = c.warm;
        u.dt = c.dt;
        u.inertia = c.inertia;
        const std::vector<Image> both = DrawBothElements(in, u);
        u.stage = 1;
        const Apart d = HowFarApart(both[1], DrawPhysicsTwoDraws(in, u));
        EXPECT_LE(d.velocity, 1e-4f);
        EXPECT_LE(d.displacement, 1e-4f);
        u.stage = 0;
        const Apart spring = HowFarApart(both[0], DrawPhysicsTwoDraws(in, u));
        EXPECT_LE(spring.velocity, 1e-3f) << "spring velocity";
        EXPECT_EQ(spring.displacement, 0.0f) << "the recorded signal";
    }
}

TEST_F(PhysicsTest, InertiaOfAConstantDisplacementIsItself) {
    for (float aspYX : {0.5625f, 1.0f, 1.7778f}) {
        Image phys(16, 9, {0.7f, -0.3f, 0.03f, -0.05f});
        ExpectImageNear(DrawInertia(phys, aspYX), Image(16, 9, {0.03f, -0.05f, 0, 1}), 1e-6f,
                        "aspYX " + std::to_string(aspYX));
    }
}

TEST_F(PhysicsTest, InertiaWeighsTheCentreTwiceAndEightTapsOnce) {
    // A one-texel spike, read without filtering: it lands in the centre tap of its own texel
    // and in one outer tap each of eight other texels.
    Image phys(64, 64);
    phys.nearest = true;
    phys.At(32, 32) = {0, 0, 1, -1};
    Image out = DrawInertia(phys, 1);
    EXPECT_NEAR(out.At(32, 32).r, 0.2f, 1e-6f);
    EXPECT_NEAR(out.At(32, 32).g, -0.2f, 1e-6f);
    int outer = 0;
    float total = 0;
    for (const Rgba& t : out.texels) {
        total += t.r;
        EXPECT_NEAR(t.r, -t.g, 1e-6f);
        if (std::fabs(t.r - 0.1f) < 1e-6f) ++outer;
    }
    EXPECT_EQ(outer, 8);
    EXPECT_NEAR(total, 1, 1e-5f);
}

TEST_F(PhysicsTest, InertiaMatchesReferenceUpToTheEdges) {
    Image phys(24, 14);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 24; ++x)
            phys.At(x, y) = {0, 0, 0.16f * Hash01(x, y, 1) - 0.08f,
                             0.16f * Hash01(x, y, 2) - 0.08f};
    const float aspYX = 9.0f / 16;
    Image want = Evaluate(24, 14, [&](Vec2 uv) { return ReferenceInertia(phys, uv, aspYX); });
    ExpectImageNear(DrawInertia(phys, aspYX), want, 1e-5f, "inertia low-pass");
}

// The effect pass reads this frame's low-pass once per pixel, as big outputs always did,
// instead of taking the nine taps per pixel: reading a low-pass bilinearly is not taking the
// taps at the pixel, and the difference grows with the field's roughness. Against the taps
// at the pixels of a 1920 x 1080 output: a body-sized bump of the full +-0.08 (what the
// spring field holds) stays within 2e-5 uv, a full step within 5e-3 uv, and every texel at
// random within its clamp, far rougher than a spring-damped field gets, within 0.025 uv.
TEST_F(PhysicsTest, LowPassReadBackAgainstTheTapsPerPixel) {
    constexpr int W = 480, H = 270;
    const float aspYX = 1080.0f / 1920.0f;
    struct Case {
        const char* name;
        std::function<float(int, int, int)> d; // displacement of texel x, y, channel
        float tolerance;
    };
    const Case cases[] = {
        {"bump",
         [](int x, int y, int c) {
             const float r2 = float((x - 200) * (x - 200) + (y - 130) * (y - 130));
             return (c ? -0.08f : 0.08f) * std::exp(-r2 / (2.0f * 40.0f * 40.0f));
         },
         2e-5f},
        {"step", [](int x, int, int) { return x < W / 2 ? -0.08f : 0.08f; }, 5e-3f},
        {"random", [](int x, int y, int c) { return 0.16f * Hash01(x, y, 3 + c) - 0.08f; }, 0.025f},
    };
    for (const Case& c : cases) {
        Image phys(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) phys.At(x, y) = {0, 0, c.d(x, y, 0), c.d(x, y, 1)};
        const Image low = DrawInertia(phys, aspYX);
        float worst = 0;
        for (int py = 1; py < 1080; py += 7)
            for (int px = 2; px < 1920; px += 7) {
                const Vec2 uv{(px + 0.5f) / 1920, (py + 0.5f) / 1080};
                const Rgba taps = ReferenceInertia(phys, uv, aspYX), read = Sample(low, uv);
                worst = std::max({worst, std::fabs(taps.r - read.r), std::fabs(taps.g - read.g)});
            }
        RecordProperty(c.name, std::to_string(worst));
        EXPECT_LT(worst, c.tolerance) << c.name;
    }
}

} // namespace
} // namespace fxtest
