// CPU reference of the engine's field passes, for the GL tests beside it.
//
// Each Reference* function computes one output texel of its pass at `uv` from images that
// stand for the pass's input textures, sampling them as GL does (linear or nearest
// filtering, clamp to edge). Single-precision arithmetic, in the order the passes use.
// Evaluate() turns a per-texel function into a whole picture at a given size.
#pragma once

#include <functional>
#include <vector>

namespace fxtest {

struct Vec2 {
    float x = 0, y = 0;
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// A float RGBA picture, rows bottom to top as GL stores them.
struct Image {
    int width = 0, height = 0;
    bool nearest = false; // filtering the texture made from it uses
    std::vector<Rgba> texels;

    Image() = default;
    Image(int w, int h, Rgba fill = {});
    Rgba& At(int x, int y) { return texels[size_t(y) * width + x]; }
    const Rgba& At(int x, int y) const { return texels[size_t(y) * width + x]; }
    Vec2 Centre(int x, int y) const { return {(x + 0.5f) / width, (y + 0.5f) / height}; }
};

// Reads `image` at uv like texture() with clamp-to-edge wrapping.
Rgba Sample(const Image& image, Vec2 uv);

// Builds a w x h picture whose texel (x, y) is fn(texel centre uv).
Image Evaluate(int w, int h, const std::function<Rgba(Vec2)>& fn);

// Deterministic value in [0, 1) for texel (x, y) and a salt.
float Hash01(int x, int y, int salt);

// GLSL smoothstep for e0 < e1.
float Smoothstep(float e0, float e1, float x);
float Luma(float r, float g, float b);

struct MaskUniforms {
    Vec2 maxUV{1, 1};
    Vec2 fieldTexel;
    float maskMode = 0;
    float lumaKey = 0.12f;
};
Rgba ReferenceMask(const Image& input, Vec2 uv, const MaskUniforms& u);

Rgba ReferenceBlur(const Image& src, Vec2 uv, Vec2 dir, float passIndex);

Rgba ReferenceFieldStab(const Image& cur, const Image& prev, Vec2 uv, float amin, float warm);

Rgba ReferenceInputStab(const Image& input, const Image& prev, Vec2 uv, float amin, float warm);

struct RevealUniforms {
    Vec2 texel;
    float thr = 0.074f;
    float decay = 0.92f;
    float warm = 1;
};
Rgba ReferenceReveal(const Image& cur, const Image& prev, const Image& hist, Vec2 uv,
                     const RevealUniforms& u);

struct MotionUniforms {
    Vec2 maxUV{1, 1};
    Vec2 fieldTexel;
    float sens = 0.6f;
    float decay = 0.92f;
    float warm = 1;
};
Rgba ReferenceMotion(const Image& input, const Image& prev, Vec2 uv, const MotionUniforms& u);

struct PhysicsUniforms {
    Vec2 fieldTexel;
    float dt = 1.0f / 60.0f;
    float warm = 1;
    float inertia = 1;
    float stage = 0;
};
Rgba ReferencePhysics(const Image& field, const Image& phys, const Image& spring, Vec2 uv,
                      const PhysicsUniforms& u);

Rgba ReferenceInertia(const Image& phys, Vec2 uv, float aspYX);

// amin of the stabilisers: 1 - (0.9 x Edge_Smooth)^(60 x frame step), power in double.
float StabiliserAmin(float edgeSmooth, float frameStep);

} // namespace fxtest
