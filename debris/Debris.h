// Debris: up to 96 pieces of the finished effect picture that break off the moving
// outline, fly, spin, collide with the body, the floor and the sides, and fade. Their
// state lives on the GPU (one texel per piece in four RGBA32F stage pairs); each piece
// carries a tile of the picture from its birth in an atlas; the render lays the pieces over
// the effect picture into the host framebuffer, drawing the full program only over the screen
// tiles a piece or its shadow may reach.
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"

#include <cstddef>
#include <cstdint>

namespace fx::debris {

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
    uint32_t hostFormat = 1;        // the warm-mark bit of the host framebuffer (fx::FormatBit)
};

class DebrisSystem {
public:
    DebrisSystem();
    ~DebrisSystem();
    DebrisSystem(const DebrisSystem&) = delete;
    DebrisSystem& operator=(const DebrisSystem&) = delete;

    // Asks for every program of every material at once, without waiting (GL initialisation).
    // Programs come from the process's program cache: an instance in a context where another
    // holds them builds nothing.
    void StartPrograms();
    // Waits until every started program is built or has failed.
    void FinishPrograms();
    // True when the programs the material row draws with are built. Never waits where the
    // driver can say it is still building; a failure holds until Release. Starts them all
    // first if StartPrograms was not called.
    bool EnsureProgramsFor(int materialRow);
    // The programs for the row (built, see EnsureProgramsFor), the effect target at the internal
    // render size, the state on first use and the tile lists for the host viewport's size. False:
    // this frame renders without debris.
    bool SetUp(int materialRow, int width, int height, int viewportWidth, int viewportHeight);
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
    // Bytes of the render targets this instance holds (the pooled effect target included).
    std::size_t TargetBytes() const;

    // Tests only: replaces the simulation program's text (null restores it), to exercise a
    // program that fails to compile.
    static void SetSimulationSourceForTesting(const char* fragmentSource);
    // Tests only: false makes the render draw the whole viewport in one draw rather than the
    // picture and then the listed tiles.
    static void DrawListedTilesForTesting(bool allowed);

    struct Impl;

private:
    Impl* impl_;
};

} // namespace fx::debris
