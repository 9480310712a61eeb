// The debris programs in the engine's pass shape: each uniform declared once as a member
// named after its GLSL uniform, each sampler with its texture unit. The render and the plain
// pass take their uv from gl_FragCoord and `viewport` (origin, size in window pixels), so
// a draw over some tiles and a draw of the whole viewport give every pixel the same uv.
#pragma once

#include "debris/MaterialUniforms.h"
#include "gpu/Pass.h"

namespace fx::debris {

// The render is built once per piece shape (0..8); a material's shape picks its program.
inline constexpr int kRenderShapes = 9;
// Shapes 0..7 are their own; any other value draws as the digital square (8), as the render's
// last branch does.
inline int RenderShapeProgram(int shape) {
    return shape >= 0 && shape < kRenderShapes ? shape : kRenderShapes - 1;
}

// The state update, one quarter of the state per draw.
struct SimPass : Pass {
    Sampler fxTex{*this, "fxTex", 0}, s0Tex{*this, "s0Tex", 1}, s1Tex{*this, "s1Tex", 2};
    Sampler s2Tex{*this, "s2Tex", 3}, physTex{*this, "physTex", 4};
    Sampler fieldTex{*this, "fieldTex", 5}, motionTex{*this, "motionTex", 6};
    Sampler s3Tex{*this, "s3Tex", 7};
    Uniform dt{*this, "dt"}, amount{*this, "amount"}, inertia{*this, "inertia"};
    Uniform seed{*this, "seed"}, aspect{*this, "aspect"}, useMotion{*this, "useMotion"};
    Uniform mFloor{*this, "mFloor"}, stage{*this, "stage"};
    MaterialUniforms material{*this};
    // `fragmentBody` replaces the simulation's own text (tests). `wait` false only starts the
    // build (Pass::Start), for every pass here.
    bool Build(const char* fragmentBody = nullptr, bool wait = true);
};

// The birth pictures of pieces born this frame.
struct AtlasPass : Pass {
    Sampler fxTex{*this, "fxTex", 0}, prevAtlas{*this, "prevAtlas", 1};
    Sampler s0Tex{*this, "s0Tex", 2}, s2Tex{*this, "s2Tex", 3};
    Uniform aspect{*this, "aspect"};
    bool Build(bool wait = true);
};

// The live list: per piece, where the render must look for it.
struct BoundsPass : Pass {
    Sampler s0Tex{*this, "s0Tex", 0}, s1Tex{*this, "s1Tex", 1}, s2Tex{*this, "s2Tex", 2};
    Sampler s3Tex{*this, "s3Tex", 3};
    Uniform lastDt{*this, "lastDt"}, aspect{*this, "aspect"};
    MaterialUniforms material{*this};
    bool Build(bool wait = true);
};

// The tile lists: per screen tile, the pieces that may touch it.
struct TilesPass : Pass {
    Sampler boundsTex{*this, "boundsTex", 0};
    Uniform tileUV{*this, "tileUV"}, pixelUV{*this, "pixelUV"}, aspect{*this, "aspect"};
    bool Build(bool wait = true);
};

// The picture alone, laid everywhere before the render draws over the listed tiles.
struct PlainPass : Pass {
    Sampler fxTex{*this, "fxTex", 0};
    Uniform viewport{*this, "viewport"};
    bool Build(bool wait = true);
};

// The render of one piece shape over the listed tiles (`tiled` 1, one instance per tile),
// or over the whole viewport (`tiled` 0, tests).
struct RenderPass : Pass {
    Sampler fxTex{*this, "fxTex", 0}, atlasTex{*this, "atlasTex", 1};
    Sampler s0Tex{*this, "s0Tex", 2}, s1Tex{*this, "s1Tex", 3}, s2Tex{*this, "s2Tex", 4};
    Sampler s3Tex{*this, "s3Tex", 5}, tileTex{*this, "tileTex", 6};
    Sampler boundsTex{*this, "boundsTex", 7};
    Uniform tiled{*this, "tiled"}, tilePixels{*this, "tilePixels"};
    Uniform viewport{*this, "viewport"};
    Uniform lastDt{*this, "lastDt"}, aspect{*this, "aspect"}, ptime{*this, "ptime"};
    MaterialUniforms material{*this};
    bool Build(int shape, bool wait = true);
};

// Screen tile edge in pixels for a viewport of this height: small enough to cull well, few
// enough tiles that listing them stays cheap at 8K.
inline int TilePixels(int viewportHeight) {
    return viewportHeight <= 1200 ? 16 : viewportHeight <= 2400 ? 32 : 64;
}

} // namespace fx::debris
