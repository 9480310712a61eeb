// Debris: up to 96 pieces of the finished effect picture that break off the moving
// outline, fly, spin, collide with the body, the floor and the sides, and fade. Their
// state lives on the GPU (one texel per piece in four RGBA32F stage pairs); each piece
// carries a tile of the picture from its birth in an atlas; the render lays the pieces over
// the effect picture into the host framebuffer, drawing the full program only over the screen
// tiles a piece or its shadow may reach.
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"

namespace fx::debris {

// The render is built once per piece shape (0..8); a material's shape picks its program.
inline constexpr int kRenderShapes = 9;
inline constexpr const char* kRenderShapeDefines[kRenderShapes] = {
    "#define DEBRIS_SHAPE 0\n", "#define DEBRIS_SHAPE 1\n", "#define DEBRIS_SHAPE 2\n",
    "#define DEBRIS_SHAPE 3\n", "#define DEBRIS_SHAPE 4\n", "#define DEBRIS_SHAPE 5\n",
    "#define DEBRIS_SHAPE 6\n", "#define DEBRIS_SHAPE 7\n", "#define DEBRIS_SHAPE 8\n"};
// Shapes 0..7 are their own; any other value draws as the digital square (8), as the render's
// last branch does.
inline int RenderShapeProgram(int shape) {
    return shape >= 0 && shape < kRenderShapes ? shape : kRenderShapes - 1;
}

// The render's program for a piece shape, and the plain pass that lays the picture alone
// before the render draws over the listed tiles.
bool CompileRender(ffglex::FFGLShader& program, int shape);
bool CompilePlain(ffglex::FFGLShader& program);

struct DebrisFrame {
    int materialRow = 9;  // 0..9
    float amount = 0.35f; // "Debris"
    float collide = 1.0f; // "Collide"
    float ground = 1.0f;  // "Ground"
    float inertia = 1.0f; // "Inertia"
    float dt = 1.0f / 60.0f;
    bool useMotion = false;
    GLuint physTex = 0, fieldTex = 0, motionTex = 0;
    int viewport[4] = {0, 0, 1, 1}; // the host viewport the render draws through
};

class DebrisSystem {
public:
    DebrisSystem();
    ~DebrisSystem();
    DebrisSystem(const DebrisSystem&) = delete;
    DebrisSystem& operator=(const DebrisSystem&) = delete;

    // Compiles on first need, acquires the effect target at the internal render size and
    // makes the state on first use, and the tile lists for the host viewport's size.
    // False: this frame renders without debris.
    bool SetUp(int width, int height, int viewportWidth, int viewportHeight);
    // The effect pass draws into this while debris runs.
    const ffglex::FFGLFBO* EffectTarget() const;
    // Simulation, atlas capture, the tile lists and the render into the framebuffer bound
    // by the caller, through frame.viewport.
    void Run(const DebrisFrame& frame, const ffglex::FFGLScreenQuad& quad);
    void Release();

    // For diagnostics and tests: the debris clock, the frames debris ran, and the current
    // stage 0 and 1 textures (0 before the state exists).
    struct Stats {
        float clock;
        unsigned frames;
        float seed; // of the last frame debris ran
        int index;
        GLuint stage0, stage1;
        bool listedTiles; // the last render drew its full program over the listed tiles only
    };
    Stats GetStats() const;

    // Tests only: replaces the simulation program's text (null restores it), to exercise a
    // program that fails to compile.
    static void SetSimulationSourceForTesting(const char* fragmentSource);
    // Tests only: false makes the render draw the whole viewport, as without a uv map.
    static void DrawListedTilesForTesting(bool allowed);

    struct Impl;

private:
    Impl* impl_;
};

} // namespace fx::debris
