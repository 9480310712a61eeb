/*
 * Single-precision CPU counterparts of the engine's field passes, used by the GL tests as expected
 * output. Sample reproduces GL texture() filtering: for linear filtering it shifts by half a
 * texel, clamps indices to the edge, and mixes the four neighbours. Each Reference* function
 * builds one output texel from such samples. Evaluate calls it at every texel centre. Hash01
 * supplies reproducible pseudo-random test pictures. The pass functions share only the local
 * vector arithmetic and Luma/Smoothstep helpers, and keep no state between calls.
 */
#include "tests/passes/PassReference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fxtest {

namespace {

Rgba operator+(Rgba p, Rgba q) {
    return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a};
}
Rgba operator*(Rgba p, float s) {
    return {p.r * s, p.g * s, p.b * s, p.a * s};
}
Vec2 operator+(Vec2 p, Vec2 q) {
    return {p.x + q.x, p.y + q.y};
}
Vec2 operator-(Vec2 p, Vec2 q) {
    return {p.x - q.x, p.y - q.y};
}
Vec2 operator*(Vec2 p, float s) {
    return {p.x * s, p.y * s};
}
Vec2 operator*(Vec2 p, Vec2 q) {
    return {p.x * q.x, p.y * q.y};
}

float Clamp(float x, float lo, float hi) {
    return std::min(std::max(x, lo), hi);
}
float Mix(float x, float y, float t) {
    return x * (1.0f - t) + y * t;
}
Vec2 Clamp01(Vec2 p) {
    return {Clamp(p.x, 0, 1), Clamp(p.y, 0, 1)};
}
// Input-texture position of a uv tap: inside the picture, and never past the centres of
// its edge texels, so filtering takes nothing from beyond it.
Vec2 VisibleTap(const Image& input, Vec2 uv, Vec2 maxUV) {
    const Vec2 p = Clamp01(uv);
    const float hx = 0.5f / input.width, hy = 0.5f / input.height;
    return {Clamp(p.x * maxUV.x, hx, maxUV.x - hx), Clamp(p.y * maxUV.y, hy, maxUV.y - hy)};
}
Vec2 Mix(Vec2 p, Vec2 q, float t) {
    return {Mix(p.x, q.x, t), Mix(p.y, q.y, t)};
}

// Clamping the indices is what makes reads past any edge repeat the edge texel, as
// GL_CLAMP_TO_EDGE does.
const Rgba& Texel(const Image& image, int x, int y) {
    return image.At(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1));
}

} // namespace

// The size is multiplied in size_t so that w x h is not formed in int.
Image::Image(int w, int h, Rgba fill) : width(w), height(h), texels(size_t(w) * h, fill) {}

// Example, width 4, uv.x 0.5: x = 2, shifted to 1.5, so x0 = 1, tx = 0.5, and the result is the
// mean of texels 1 and 2. At a texel centre tx is 0, so the texel comes back unmixed.
Rgba Sample(const Image& image, Vec2 uv) {
    float x = uv.x * image.width;
    float y = uv.y * image.height;
    // Nearest filtering floors the unshifted position, so uv in [i/w, (i+1)/w) reads texel i.
    if (image.nearest) return Texel(image, int(std::floor(x)), int(std::floor(y)));
    x -= 0.5f;
    y -= 0.5f;
    int x0 = int(std::floor(x));
    int y0 = int(std::floor(y));
    float tx = x - float(x0);
    float ty = y - float(y0);
    Rgba bottom = Texel(image, x0, y0) * (1 - tx) + Texel(image, x0 + 1, y0) * tx;
    Rgba top = Texel(image, x0, y0 + 1) * (1 - tx) + Texel(image, x0 + 1, y0 + 1) * tx;
    return bottom * (1 - ty) + top * ty;
}

Image Evaluate(int w, int h, const std::function<Rgba(Vec2)>& fn) {
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.At(x, y) = fn(out.Centre(x, y));
    return out;
}

// The three inputs are multiplied and xor-mixed, then scrambled by shift-xor and multiply steps.
float Hash01(int x, int y, int salt) {
    uint32_t h =
        uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(salt) * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    // The top 24 bits fit a float exactly, so the result is a multiple of 2^-24 below 1.
    return float(h >> 8) / float(1u << 24);
}

float Smoothstep(float e0, float e1, float x) {
    float t = Clamp((x - e0) / (e1 - e0), 0, 1);
    return t * t * (3 - 2 * t);
}

// The weights sum to 1, so a grey of value v has luma v.
float Luma(float r, float g, float b) {
    return 0.299f * r + 0.587f * g + 0.114f * b;
}

// Four taps a quarter field texel from the centre are averaged. Mode 0 takes alpha as coverage,
// mode 1 keys on straight luma within lumaKey ± 0.04, and any other mode counts full coverage. Red
// returns mean coverage and alpha returns mean premultiplied luma. Texels with alpha under 1e-4
// count as luma 0.
Rgba ReferenceMask(const Image& input, Vec2 uv, const MaskUniforms& u) {
    static const Vec2 kTaps[4] = {
        {-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
    int mode = int(u.maskMode + 0.5f);
    float coverage = 0, luma = 0;
    for (Vec2 t : kTaps) {
        Rgba c = Sample(input, VisibleTap(input, uv + t * u.fieldTexel, u.maxUV));
        float y = c.a > 1e-4f ? Luma(c.r / c.a, c.g / c.a, c.b / c.a) : 0.0f;
        float cov = 1;
        if (mode == 0) cov = c.a;
        if (mode == 1) cov = c.a < 1e-4f ? 0 : Smoothstep(u.lumaKey - 0.04f, u.lumaKey + 0.04f, y);
        coverage += cov;
        luma += y * c.a;
    }
    return {coverage * 0.25f, 0, 0, luma * 0.25f};
}

// passIndex under 0.5 blurs red into both green (9 taps one step apart, weight exp(-i²/8)) and
// blue (15 taps three steps apart, weight exp(-i²/32)). A later pass then blurs green and blue
// themselves, which together gives two separable blurs of red. Red and alpha keep the centre
// value.
Rgba ReferenceBlur(const Image& src, Vec2 uv, Vec2 dir, float passIndex) {
    bool horizontal = passIndex < 0.5f;
    float small = 0, smallSum = 0, large = 0, largeSum = 0;
    for (int i = -4; i <= 4; ++i) {
        float w = std::exp(-float(i * i) / 8.0f);
        Rgba t = Sample(src, uv + dir * float(i));
        small += w * (horizontal ? t.r : t.g);
        smallSum += w;
    }
    for (int i = -7; i <= 7; ++i) {
        float w = std::exp(-float(i * i) / 32.0f);
        Rgba t = Sample(src, uv + dir * float(3 * i));
        large += w * (horizontal ? t.r : t.b);
        largeSum += w;
    }
    Rgba c = Sample(src, uv);
    return {c.r, small / smallSum, large / largeSum, c.a};
}

// Before warm-up ends, the current texel passes through. After it, each channel moves from prev
// toward cur by k = amin + smoothstep(0.06, 0.35, |difference|). A change of 0.35 or more is taken
// whole, while a small one, with amin 0.28, moves 28 % of the way.
Rgba ReferenceFieldStab(const Image& cur, const Image& prev, Vec2 uv, float amin, float warm) {
    Rgba c = Sample(cur, uv);
    if (warm <= 0.5f) return c;
    Rgba p = Sample(prev, uv);
    auto blend = [amin](float x, float y) {
        float k = Clamp(amin + Smoothstep(0.06f, 0.35f, std::fabs(x - y)), 0, 1);
        return Mix(y, x, k);
    };
    return {blend(c.r, p.r), blend(c.g, p.g), blend(c.b, p.b), blend(c.a, p.a)};
}

// Only alpha is smoothed. The straight colour comes from the current texel when its alpha is above
// 0.02, else from prev when prev's alpha is above 1e-3, else it stays black. It is then
// premultiplied by the smoothed alpha.
Rgba ReferenceInputStab(const Image& input, const Image& prev, Vec2 uv, float amin, float warm) {
    Rgba c = Sample(input, uv);
    Rgba p = Sample(prev, uv);
    float k = Clamp(amin + Smoothstep(0.1f, 0.45f, std::fabs(c.a - p.a)), 0, 1);
    float alpha = warm > 0.5f ? Mix(p.a, c.a, k) : c.a;
    Rgba straight;
    if (c.a > 0.02f) {
        straight = c * (1.0f / c.a);
    } else if (p.a > 1e-3f) {
        straight = p * (1.0f / p.a);
    }
    return {straight.r * alpha, straight.g * alpha, straight.b * alpha, alpha};
}

// Counts the 3 x 3 block texels whose luma of the stored rgb, or 0.8 x alpha change, reaches thr.
// smoothstep(2.5, 5) makes 2 or fewer count as 0 and 5 or more as 1. The trail blends half the
// centre history with an eighth of each axis neighbour two texels out, decays it, and keeps the
// larger of that and the new motion. Red carries the trail and green the raw motion.
Rgba ReferenceReveal(const Image& cur, const Image& prev, const Image& hist, Vec2 uv,
                     const RevealUniforms& u) {
    int n = 0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            Vec2 p = uv + Vec2{float(i), float(j)} * u.texel;
            Rgba c = Sample(cur, p);
            Rgba q = Sample(prev, p);
            float d = std::max(std::fabs(Luma(c.r, c.g, c.b) - Luma(q.r, q.g, q.b)),
                               0.8f * std::fabs(c.a - q.a));
            n += d >= u.thr ? 1 : 0;
        }
    }
    float raw = Smoothstep(2.5f, 5.0f, float(n)) * u.warm;
    Vec2 dx{2 * u.texel.x, 0}, dy{0, 2 * u.texel.y};
    float hb =
        0.5f * Sample(hist, uv).r + 0.125f * (Sample(hist, uv + dx).r + Sample(hist, uv - dx).r +
                                              Sample(hist, uv + dy).r + Sample(hist, uv - dy).r);
    return {std::max(raw, hb * u.decay), raw, 0, 1};
}

// Lc is the mean luma of four visible-only taps. Blue of the previous field holds the last frame's
// Lc, so each output feeds the next frame's change test. Raising sens lowers the threshold t from
// 0.14 to 0.012.
Rgba ReferenceMotion(const Image& input, const Image& prev, Vec2 uv, const MotionUniforms& u) {
    static const Vec2 kTaps[4] = {
        {-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
    float lc = 0;
    for (Vec2 t : kTaps) {
        Rgba c = Sample(input, VisibleTap(input, uv + t * u.fieldTexel, u.maxUV));
        lc += Luma(c.r, c.g, c.b);
    }
    lc *= 0.25f;
    Rgba p = Sample(prev, uv);
    float t = Mix(0.14f, 0.012f, u.sens);
    float e1 = 2.5f * t + 0.02f;
    float d = std::fabs(lc - p.b);
    // Edges that meet or cross act as a hard step at the lower edge.
    float raw = (e1 > t ? Smoothstep(t, e1, d) : (d >= t ? 1.0f : 0.0f)) * u.warm;
    Vec2 dx{u.fieldTexel.x, 0}, dy{0, u.fieldTexel.y};
    float nb = 0.25f * (Sample(prev, uv + dx).r + Sample(prev, uv - dx).r +
                        Sample(prev, uv + dy).r + Sample(prev, uv - dy).r);
    // History keeps half its own value and half the mean of its four axis neighbours one field
    // texel away, then decays. For a lone 1 this leaves 0.5 x decay at the centre and 0.125 x
    // decay beside it.
    float history = std::max(raw, Mix(p.r, nb, 0.5f) * u.decay);
    return {history, raw, lc, 1};
}

// Estimates a velocity from a weighted 5 x 5 least-squares fit of spatial and temporal gradients
// of 0.75 green + 0.25 alpha, and blends it with a smoothed previous velocity. That velocity
// drives a damped spring with stiffness 101 and damping ratio 0.35 on a displacement clamped to
// ±0.08. Stage 0 returns spring velocity plus the current green and alpha, which the next frame
// reads as `before`. Stage 1 returns velocity and displacement.
Rgba ReferencePhysics(const Image& field, const Image& phys, const Image& spring, Vec2 uv,
                      const PhysicsUniforms& u) {
    const float k = 101.0f;
    const float cd = 2.0f * 0.35f * std::sqrt(k);
    // Floors keep the gradient divisions and the acceleration step away from zero texel sizes and
    // zero dt.
    Vec2 e{std::max(u.fieldTexel.x, 1e-6f), std::max(u.fieldTexel.y, 1e-6f)};
    float dt = std::max(u.dt, 1.0f / 240.0f);
    auto now = [&](Vec2 p) {
        Rgba f = Sample(field, p);
        return 0.75f * f.g + 0.25f * f.a;
    };
    auto before = [&](Vec2 p) {
        Rgba v = Sample(spring, p);
        return 0.75f * v.b + 0.25f * v.a;
    };
    Rgba F = Sample(field, uv), P = Sample(phys, uv), V = Sample(spring, uv);

    float sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            Vec2 q = uv + Vec2{float(i), float(j)} * e * 1.5f;
            Vec2 ex{e.x, 0}, ey{0, e.y};
            float gx = (now(q + ex) - now(q - ex)) / (2 * e.x);
            float gy = (now(q + ey) - now(q - ey)) / (2 * e.y);
            float t = (now(q) - before(q)) / dt;
            float w = std::exp(-float(i * i + j * j) * 0.25f);
            sxx += gx * gx * w;
            sxy += gx * gy * w;
            syy += gy * gy * w;
            sxt += gx * t * w;
            syt += gy * t * w;
        }
    }
    float tr = sxx + syy;
    float lambda = 0.02f * tr + 0.001f;
    // lambda adds 2 % of the trace plus 0.001 to the diagonal, so flat regions give a near-zero
    // solve instead of a blow-up. The 2 x 2 system is then solved by Cramer's rule.
    float det = std::max((sxx + lambda) * (syy + lambda) - sxy * sxy, 1e-6f);
    Vec2 vn{-((syy + lambda) * sxt - sxy * syt) / det, -((sxx + lambda) * syt - sxy * sxt) / det};
    vn = {Clamp(vn.x, -4, 4), Clamp(vn.y, -4, 4)};
    // Speeds under 0.03 are faded to zero, and those above 0.09 are kept whole.
    vn = vn * Smoothstep(0.03f, 0.09f, std::sqrt(vn.x * vn.x + vn.y * vn.y));
    float conf = Smoothstep(20, 200, tr) * u.warm;

    Vec2 nbr;
    float wsum = 0;
    for (int n = 0; n < 8; ++n) {
        float a = 6.2831853f * float(n) / 8.0f;
        Vec2 q = uv + Vec2{std::cos(a), std::sin(a)} * e * 2.5f;
        float w = 0.3f + Sample(field, q).g;
        Rgba p = Sample(phys, q);
        nbr = nbr + Vec2{p.r, p.g} * w;
        wsum += w;
    }
    nbr = nbr * (1.0f / wsum);

    float inside = Smoothstep(0.3f, 0.7f, F.g);
    // At dt 1/60 the previous velocity keeps exp(-4/60) ≈ 0.935 outside and exp(-1.5/60) ≈ 0.975
    // inside.
    float keep = std::exp(-dt * Mix(4.0f, 1.5f, inside));
    Vec2 prevVel{P.r, P.g};
    Vec2 vel = Mix(Mix(nbr, prevVel, 0.35f) * keep, vn, 0.6f * conf) * u.warm;
    Vec2 acc = (vel - prevVel) * (1.0f / dt);
    acc = {Clamp(acc.x, -6, 6), Clamp(acc.y, -6, 6)};
    // Semi-implicit Euler: the spring velocity is updated first and the new value moves the
    // displacement. The clamped acceleration, times inertia, pushes the spring against the motion.
    Vec2 sv{V.r + (-k * P.b - cd * V.r - 3 * acc.x * u.inertia) * dt,
            V.g + (-k * P.a - cd * V.g - 3 * acc.y * u.inertia) * dt};
    Vec2 disp{Clamp(P.b + sv.x * dt, -0.08f, 0.08f), Clamp(P.a + sv.y * dt, -0.08f, 0.08f)};
    if (u.stage < 0.5f) return {sv.x * u.warm, sv.y * u.warm, F.g, F.a};
    return {vel.x, vel.y, disp.x * u.warm, disp.y * u.warm};
}

// Averages displacement (blue, alpha) over the centre, weighted 2, and eight spiral taps at
// successive 2.39996 rad turns out to radius 0.04. The x offsets are scaled by aspYX, and the sum
// is divided by the total weight 10.
Rgba ReferenceInertia(const Image& phys, Vec2 uv, float aspYX) {
    Rgba centre = Sample(phys, Clamp01(uv));
    Vec2 sum{2 * centre.b, 2 * centre.a};
    for (int k = 1; k <= 8; ++k) {
        float a = 2.39996f * float(k);
        float r = 0.04f * std::sqrt(float(k) / 8.0f);
        Rgba t = Sample(phys, Clamp01(uv + Vec2{std::cos(a) * r * aspYX, std::sin(a) * r}));
        sum = sum + Vec2{t.b, t.a};
    }
    return {sum.x / 10, sum.y / 10, 0, 1};
}

// Edge_Smooth 0.8 gives 0.28 at 1/60 and 1 - 0.5184 = 0.4816 at 1/30. Edge_Smooth 0 gives 1, so
// the input passes unsmoothed.
float StabiliserAmin(float edgeSmooth, float frameStep) {
    return 1.0f - float(std::pow(double(0.9f * edgeSmooth), double(60.0f * frameStep)));
}

} // namespace fxtest
