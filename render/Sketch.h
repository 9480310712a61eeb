// Small 2D helpers the built-in clips draw with on the CPU: points, colours, a grain hash
// that is the same on every platform, and the distance to a capsule's axis.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace render::sketch {

struct V2 {
    float x, y;
};
inline V2 operator+(V2 a, V2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline V2 operator-(V2 a, V2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline V2 operator*(V2 a, float s) {
    return {a.x * s, a.y * s};
}
inline float dot(V2 a, V2 b) {
    return a.x * b.x + a.y * b.y;
}

struct Rgb {
    float r, g, b;
};

inline float fract(float v) {
    return v - std::floor(v);
}

// Arithmetic hash in 0..1; no sine, so it is the same everywhere.
inline float hash(int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

// Distance from p to segment ab; the position along it (0..1) and the signed side offset
// where asked for.
inline float segment(V2 p, V2 a, V2 b, float* along, float* side) {
    const V2 ab = b - a;
    const float len2 = dot(ab, ab);
    const float h = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    const V2 d = p - (a + ab * h);
    if (along) *along = h;
    if (side) {
        const float len = std::sqrt(len2);
        *side = len > 0 ? (d.x * -ab.y + d.y * ab.x) / len : d.x;
    }
    return std::sqrt(dot(d, d));
}

} // namespace render::sketch
