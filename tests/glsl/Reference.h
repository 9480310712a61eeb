// C++ references for the library's hashes and noise, written in float with the shader's
// order of operations so the driver can be held to tight tolerances.
#pragma once

#include <algorithm>
#include <cmath>

namespace fxtest::shaders::ref {

struct F2 {
    float x, y;
};
struct F3 {
    float x, y, z;
};

// GLSL's definition, so negative inputs wrap upward: fract(-0.25) is 0.75.
inline float fract(float x) {
    return x - std::floor(x);
}
// Written as a + (b - a) * t rather than a * (1 - t) + b * t, because the two orders round
// differently in float.
inline float mix(float a, float b, float t) {
    return a + (b - a) * t;
}
// Returns 1 when x equals edge, as GLSL step does.
inline float step(float edge, float x) {
    return x < edge ? 0.0f : 1.0f;
}

inline float hash11(float p) {
    p = fract(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return fract(p);
}

inline float hash21(F2 p) {
    // qz uses the same scale as qx, so the third lane repeats the first.
    float qx = fract(p.x * 0.1031f), qy = fract(p.y * 0.1031f), qz = fract(p.x * 0.1031f);
    // d is dot(q, q.yzx + 33.33) written out lane by lane.
    const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
    qx += d, qy += d, qz += d;
    return fract((qx + qy) * qz);
}

inline F2 hash22(F2 p) {
    float qx = fract(p.x * 0.1031f), qy = fract(p.y * 0.1030f), qz = fract(p.x * 0.0973f);
    const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
    qx += d, qy += d, qz += d;
    return {fract((qx + qy) * qz), fract((qx + qz) * qy)};
}

// The dot product shuffles (y, x, z) here, not (y, z, x) as in hash22.
inline F3 hash32(F2 p) {
    float qx = fract(p.x * 0.1031f), qy = fract(p.y * 0.1030f), qz = fract(p.x * 0.0973f);
    const float d = qx * (qy + 33.33f) + qy * (qx + 33.33f) + qz * (qz + 33.33f);
    qx += d, qy += d, qz += d;
    return {fract((qx + qy) * qz), fract((qx + qz) * qy), fract((qy + qz) * qx)};
}

// Value noise: hashes the four lattice corners and blends them with the weight f * f * (3 - 2f); f
// = 0.5 gives a weight of 0.5, and f = 0 or 1 gives 0 or 1 exactly.
inline float vnoise(F2 p) {
    const float ix = std::floor(p.x), iy = std::floor(p.y);
    const float fx = fract(p.x), fy = fract(p.y);
    const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
    const float bottom = mix(hash21({ix, iy}), hash21({ix + 1, iy}), ux);
    const float top = mix(hash21({ix, iy + 1}), hash21({ix + 1, iy + 1}), ux);
    return mix(bottom, top, uy);
}

// Five octaves, each rotated by 0.5 rad, scaled by 2.03 and offset; the amplitudes 0.5 + 0.25 +
// ... + 0.03125 sum to 0.96875, so dividing restores vnoise's range.
inline float fbm2(F2 p) {
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    float sum = 0.0f, amp = 0.5f;
    for (int i = 0; i < 5; ++i) {
        sum += amp * vnoise(p);
        p = {(c * p.x - s * p.y) * 2.03f + 11.7f, (s * p.x + c * p.y) * 2.03f + 11.7f};
        amp *= 0.5f;
    }
    return sum / 0.96875f;
}

// 3D simplex noise after Ashima Arts, one corner at a time.
inline float m289(float x) {
    return x - std::floor(x * (1.0f / 289.0f)) * 289.0f;
}
// Computes (34x + 1) * x reduced mod 289, the permutation step of the hash chain.
inline float perm(float x) {
    return m289((x * 34.0f + 1.0f) * x);
}

// Skews the point to find its simplex cell, then ranks the components of the offset x0 to pick the
// two intermediate corners c1 and c2.
inline float snoise(F3 v) {
    const float G3 = 1.0f / 6.0f, F3c = 1.0f / 3.0f, N7 = 0.142857142857f;
    const float s = v.x * F3c + v.y * F3c + v.z * F3c;
    F3 c{std::floor(v.x + s), std::floor(v.y + s), std::floor(v.z + s)};
    const float t = c.x * G3 + c.y * G3 + c.z * G3;
    const F3 x0{v.x - c.x + t, v.y - c.y + t, v.z - c.z + t};
    // ge.x is 1 when x0.x >= x0.y, and likewise for the other pairs.
    const F3 ge{step(x0.y, x0.x), step(x0.z, x0.y), step(x0.x, x0.z)};
    const F3 lt{1 - ge.x, 1 - ge.y, 1 - ge.z};
    const F3 c1{std::min(ge.x, lt.z), std::min(ge.y, lt.x), std::min(ge.z, lt.y)};
    const F3 c2{std::max(ge.x, lt.z), std::max(ge.y, lt.x), std::max(ge.z, lt.y)};
    const F3 corner[4] = {{0, 0, 0}, c1, c2, {1, 1, 1}};
    const float add[4] = {0.0f, G3, F3c, 0.5f}; // x_k = x0 - corner_k + add_k (x3: - 0.5)
    c = {m289(c.x), m289(c.y), m289(c.z)};
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        F3 x = x0;
        if (k < 3) {
            // add[k] is k * G3: corner 1 adds 1/6 and corner 2 adds 1/3; corner 3 would add 0.5
            // and subtract 1, hence x0 - 0.5 in the else branch.
            x = {x0.x - corner[k].x + add[k], x0.y - corner[k].y + add[k],
                 x0.z - corner[k].z + add[k]};
        } else {
            x = {x0.x - 0.5f, x0.y - 0.5f, x0.z - 0.5f};
        }
        // The hash runs z, then y, then x, adding the corner offset on each axis before permuting.
        float h = perm(c.z + corner[k].z);
        h = perm(h + c.y + corner[k].y);
        h = perm(h + c.x + corner[k].x);
        // Reduces h mod 49 and splits it into two indices 0..6, spread into gx and gy; where gz
        // falls below 0 both are folded back.
        const float j = h - 49.0f * std::floor(h * N7 * N7);
        const float gi = std::floor(j * N7);
        const float gj = std::floor(j - 7.0f * gi);
        float gx = gi * (2.0f * N7) + (0.5f * N7 - 1.0f);
        float gy = gj * (2.0f * N7) + (0.5f * N7 - 1.0f);
        const float gz = 1.0f - std::fabs(gx) - std::fabs(gy);
        const float below = step(gz, 0.0f);
        gx -= (std::floor(gx) * 2.0f + 1.0f) * below;
        gy -= (std::floor(gy) * 2.0f + 1.0f) * below;
        // A first-order inverse square root of the gradient's squared length, which normalises
        // each gradient.
        const float n = 1.79284291400159f - 0.85373472095314f * (gx * gx + gy * gy + gz * gz);
        // The falloff (0.6 - r^2)^4, zero once r^2 reaches 0.6.
        float m = std::max(0.6f - (x.x * x.x + x.y * x.y + x.z * x.z), 0.0f);
        m = m * m;
        m = m * m;
        sum += m * (n * gx * x.x + n * gy * x.y + n * gz * x.z);
    }
    return 42.0f * sum;
}

// Four octaves with per-axis offsets; the amplitudes sum to 0.9375, and a zero sum maps to 0.5.
inline float fbm3(F3 p) {
    float sum = 0.0f, amp = 0.5f;
    for (int i = 0; i < 4; ++i) {
        sum += amp * snoise(p);
        p = {p.x * 2.02f + 5.1f, p.y * 2.02f + 1.7f, p.z * 2.02f + 9.3f};
        amp *= 0.5f;
    }
    return 0.5f + 0.5f * sum / 0.9375f;
}

} // namespace fxtest::shaders::ref
