/*
 * Runs a GPU simulation of 96 debris pieces whose state lives in four ping-ponged RGBA32F
 * textures, one texel per piece, with a ping-ponged RGBA8 atlas. SetUp must succeed before Run
 * draws: it needs every program ready, the effect target acquired, the state textures and the tile
 * grid made. Each Run then goes sim, atlas, swap index, bounds into the live list, tiles into the
 * per-tile grid, an optional plain draw, and finally the render program for the material's shape
 * into the host viewport. Programs are started without waiting and polled each frame. Both testing
 * setters are file-wide, so they affect every instance.
 */
#include "debris/Debris.h"

#include "DebrisGLSL.h"
#include "debris/DebrisPasses.h"
#include "debris/Materials.h"
#include "gpu/RenderTargets.h"
#include "gpu/TargetPool.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fx::debris {

namespace {
// One texel per piece, so each state texture and the live list are 96 texels wide.
constexpr int kPieces = 96;
// Null means the built-in simulation source. It is read only when startPrograms builds the sim
// pass.
const char* simulationOverride = nullptr;
// False makes Run draw the whole viewport once instead of one instance per listed tile.
bool listedTilesAllowed = true;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

// Each shape's render differs from the others only in this line.
constexpr const char* kRenderShapeDefines[kRenderShapes] = {
    "#define DEBRIS_SHAPE 0\n", "#define DEBRIS_SHAPE 1\n", "#define DEBRIS_SHAPE 2\n",
    "#define DEBRIS_SHAPE 3\n", "#define DEBRIS_SHAPE 4\n", "#define DEBRIS_SHAPE 5\n",
    "#define DEBRIS_SHAPE 6\n", "#define DEBRIS_SHAPE 7\n", "#define DEBRIS_SHAPE 8\n"};

} // namespace

namespace {
// wait chooses Build over Start; startPrograms passes false for every program.
bool build(Pass& pass, const char* vertex, const char* fragment, const char* defines, bool wait) {
    return wait ? pass.Build(vertex, fragment, defines) : pass.Start(vertex, fragment, defines);
}
bool build(Pass& pass, const char* fragment, bool wait) {
    return wait ? pass.Build(fragment) : pass.Start(fragment);
}
} // namespace

bool SimPass::Build(const char* fragmentBody, bool wait) {
    return build(*this, fragmentBody ? fragmentBody : glsl::debris_sim_fs, wait);
}
bool AtlasPass::Build(bool wait) {
    return build(*this, glsl::debris_atlas_fs, wait);
}
bool BoundsPass::Build(bool wait) {
    return build(*this, glsl::debris_bounds_fs, wait);
}
bool TilesPass::Build(bool wait) {
    return build(*this, glsl::debris_tiles_fs, wait);
}
bool PlainPass::Build(bool wait) {
    // The plain pass uses the same shaders as the shape renders, with DEBRIS_PLAIN defined instead
    // of a shape.
    return build(*this, glsl::debris_render_vs, glsl::debris_render_fs, "#define DEBRIS_PLAIN\n",
                 wait);
}
bool RenderPass::Build(int shape, bool wait) {
    return build(*this, glsl::debris_render_vs, glsl::debris_render_fs,
                 kRenderShapeDefines[RenderShapeProgram(shape)], wait);
}

struct DebrisSystem::Impl {
    SimPass sim;
    AtlasPass atlas;
    BoundsPass bounds;
    TilesPass tiles;
    PlainPass plain;
    RenderPass render[kRenderShapes];
    // Asked for at once; a program that failed to build is not tried again until Release.
    bool started = false;
    // Once set, ensureProgramsFor returns false without polling until releasePrograms clears it.
    bool commonFailed = false;
    PooledTarget effectTarget;
    PingPong stage[4];
    PingPong atlasPair;
    ffglex::FFGLFBO liveList;
    ffglex::FFGLFBO tileGrid; // per screen tile, the pieces that may touch it (RGBA32UI)
    int index = 0;            // shared by the stage and atlas pairs
    int width = 0, height = 0;
    // Advanced by each frame's dt and wrapped at 4096 with fmod.
    float clock = 0.0f;
    unsigned frameCounter = 0;
    float seed = 0.0f;
    // Whether the last Run drew the listed tiles, as reported by GetStats.
    bool listedTiles = false;

    // Every program of every material: the passes every material runs and the render of each
    // piece shape, none waited for.
    void startPrograms() {
        started = true;
        sim.Build(simulationOverride, false);
        atlas.Build(false);
        bounds.Build(false);
        tiles.Build(false);
        plain.Build(false);
        for (int shape = 0; shape < kRenderShapes; ++shape) render[shape].Build(shape, false);
    }

    // The passes every material runs.
    std::array<Pass*, 5> commonPasses() { return {&sim, &atlas, &bounds, &tiles, &plain}; }

    // Waits for every started program (a failure is left for ensureProgramsFor to find).
    void finishPrograms() {
        if (!started) return;
        for (Pass* p : commonPasses()) p->Finish();
        for (RenderPass& r : render) r.Finish();
    }

    // True when every program the row draws with is built; never waits where the driver can
    // say it is still building.
    bool ensureProgramsFor(int materialRow) {
        // Programs are started lazily on the first ask.
        if (!started) startPrograms();
        if (commonFailed) return false;
        const std::array<Pass*, 5> common = commonPasses();
        bool ready = true;
        // Poll is evaluated before && ready, so every common pass is polled even after one reports
        // not ready.
        for (Pass* p : common) ready = p->Poll() && ready;
        if (!ready) {
            // Not ready can mean still building or failed. Only an actual Failed marks the common
            // set failed and releases all five.
            for (Pass* p : common)
                if (p->Failed()) commonFailed = true;
            if (commonFailed)
                for (Pass* p : common) p->Release();
            return false;
        }
        // The shape's render is polled only once the common passes are ready; its failure does not
        // set commonFailed.
        return render[RenderShapeProgram(MaterialRowAt(materialRow).mShape)].Poll();
    }

    void releasePrograms() {
        for (Pass* p : commonPasses()) p->Release();
        for (RenderPass& r : render) r.Release();
        started = commonFailed = false;
    }

    bool makeState() {
        // The first stage texture stands for all the state, since makeState keeps either all
        // textures or none.
        if (stage[0].element[0].Exists()) return true;
        bool ok = true;
        for (auto& s : stage)
            for (auto& e : s.element) ok = ok && e.Initialise(kPieces, 1, GL_RGBA32F);
        for (auto& e : atlasPair.element)
            ok = ok && e.Initialise(kAtlasWidth, kAtlasHeight, GL_RGBA8);
        ok = ok && liveList.Initialise(kPieces, 3, GL_RGBA32F);
        if (!ok) {
            releaseState();
            return false;
        }
        // Every slot starts free, every tile transparent.
        for (auto& s : stage)
            for (auto& e : s.element) e.Clear();
        for (auto& e : atlasPair.element) e.Clear();
        // Element 0 becomes current for the freshly cleared state.
        index = 0;
        return true;
    }

    // The tile lists for a viewport of this size; kept while the size stays.
    bool makeTileGrid(int viewportWidth, int viewportHeight) {
        const int tile = TilePixels(viewportHeight);
        // The grid rounds up: a 1920x1080 viewport with 32-pixel tiles gives 60x34 tiles.
        const int w = (viewportWidth + tile - 1) / tile, h = (viewportHeight + tile - 1) / tile;
        // The grid is re-made only when its tile counts change.
        if (tileGrid.Exists() && tileGrid.GetWidth() == w && tileGrid.GetHeight() == h) return true;
        return tileGrid.Initialise(w, h, GL_RGBA32UI);
    }

    void releaseState() {
        for (auto& s : stage) s.Release();
        atlasPair.Release();
        liveList.Release();
        tileGrid.Release();
    }

    // Reads come from element[index] and writes go to element[1 - index] until Run flips index.
    GLuint current(int s) const { return stage[s].element[index].GetTextureID(); }
    const ffglex::FFGLFBO& next(int s) const { return stage[s].element[1 - index]; }
};

DebrisSystem::DebrisSystem() : impl_(new Impl) {}
DebrisSystem::~DebrisSystem() {
    delete impl_;
}

void DebrisSystem::StartPrograms() {
    impl_->startPrograms();
}

void DebrisSystem::FinishPrograms() {
    impl_->finishPrograms();
}

bool DebrisSystem::EnsureProgramsFor(int materialRow) {
    return impl_->ensureProgramsFor(materialRow);
}

bool DebrisSystem::SetUp(int materialRow, int width, int height, int viewportWidth,
                         int viewportHeight) {
    Impl& d = *impl_;
    if (!d.ensureProgramsFor(materialRow)) return false;
    // Acquired only after the programs are ready, so a frame still waiting for programs holds no
    // effect target.
    if (!d.effectTarget.Acquire(width, height)) return false;
    if (!d.makeState() || viewportWidth < 1 || viewportHeight < 1 ||
        !d.makeTileGrid(viewportWidth, viewportHeight)) {
        // Nothing of a failed set-up is held on to; the next frame asks again.
        d.effectTarget.Release();
        return false;
    }
    // Kept for the aspect ratio Run computes.
    d.width = width;
    d.height = height;
    return true;
}

const ffglex::FFGLFBO* DebrisSystem::EffectTarget() const {
    return impl_->effectTarget.Get();
}

void DebrisSystem::Run(const DebrisFrame& f, const ffglex::FFGLScreenQuad& quad) {
    Impl& d = *impl_;
    const ffglex::FFGLFBO* effect = d.effectTarget.Get();
    const MaterialRow& m = MaterialRowAt(f.materialRow);
    RenderPass& render = d.render[RenderShapeProgram(m.mShape)];
    // Run returns without drawing unless SetUp has succeeded and the sim and shape programs are
    // ready.
    if (!effect || !d.sim.IsReady() || !render.IsReady() || !d.stage[0].element[0].Exists() ||
        !d.tileGrid.Exists())
        return;

    const int* hostViewport = f.viewport;
    // With no height recorded, a 16:9 aspect is used.
    const float aspect = d.height >= 1 ? float(d.width) / float(d.height) : 1.7778f;
    d.clock = std::fmod(d.clock + f.dt, 4096.0f);
    ++d.frameCounter;
    // The seed cycles every 9973 frames; frame 1 gives 1 × 0.61803 + 1 = 1.61803.
    const float seed = float(d.frameCounter % 9973u) * 0.61803f + 1.0f;
    d.seed = seed;

    {
        SimPass& p = d.sim;
        // If Admit refuses the target's format, the frame ends here before any draw, with index
        // unchanged.
        if (!p.Admit(FormatBit(d.next(0).GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.fxTex, effect->GetTextureID());
        tex.Bind(p.s0Tex, d.current(0));
        tex.Bind(p.s1Tex, d.current(1));
        tex.Bind(p.s2Tex, d.current(2));
        tex.Bind(p.physTex, f.physTex);
        tex.Bind(p.fieldTex, f.fieldTex);
        tex.Bind(p.motionTex, f.motionTex);
        tex.Bind(p.s3Tex, d.current(3));
        p.dt.Set(f.dt);
        p.amount.Set(f.amount);
        p.inertia.Set(f.inertia);
        p.seed.Set(seed);
        p.aspect.Set(aspect);
        p.useMotion.Set(f.useMotion ? 1.0f : 0.0f);
        p.mFloor.Set(f.ground);
        UploadMaterial(p.material, m, f.collide);
        // Four identical updates, each keeping its own quarter of the state.
        for (int s = 0; s < 4; ++s) {
            p.stage.Set(float(s));
            DrawInto(d.next(s), quad);
        }
    }
    {
        AtlasPass& p = d.atlas;
        // The atlas reads the previous atlas with the sim's freshly written stages 0 and 2, so it
        // must follow the sim and come before the swap.
        if (!p.Admit(FormatBit(d.atlasPair.element[1 - d.index].GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.fxTex, effect->GetTextureID());
        tex.Bind(p.prevAtlas, d.atlasPair.element[d.index].GetTextureID());
        tex.Bind(p.s0Tex, d.next(0).GetTextureID());
        tex.Bind(p.s2Tex, d.next(2).GetTextureID());
        p.aspect.Set(aspect);
        DrawInto(d.atlasPair.element[1 - d.index], quad);
    }
    // The swap makes the just-written state and atlas current for the bounds and render passes.
    d.index = 1 - d.index;

    // Which pieces each screen tile must visit: the live list, then the tile lists.
    {
        BoundsPass& p = d.bounds;
        if (!p.Admit(FormatBit(d.liveList.GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.s0Tex, d.current(0));
        tex.Bind(p.s1Tex, d.current(1));
        tex.Bind(p.s2Tex, d.current(2));
        tex.Bind(p.s3Tex, d.current(3));
        p.lastDt.Set(f.dt);
        p.aspect.Set(aspect);
        UploadMaterial(p.material, m, f.collide);
        DrawInto(d.liveList, quad);
    }
    const int tile = TilePixels(hostViewport[3]);
    // Clamped to 1 so the uv steps below never divide by zero.
    const float vw = float(std::max(hostViewport[2], 1)), vh = float(std::max(hostViewport[3], 1));
    {
        TilesPass& p = d.tiles;
        if (!p.Admit(FormatBit(d.tileGrid.GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.boundsTex, d.liveList.GetTextureID());
        // One tile's size in uv: 32 pixels over a 1920-pixel width gives about 0.01667.
        p.tileUV.Set(float(tile) / vw, float(tile) / vh);
        p.pixelUV.Set(1.0f / vw, 1.0f / vh);
        p.aspect.Set(aspect);
        DrawInto(d.tileGrid, quad);
    }

    // Every pixel takes its uv from its window position in the viewport, so the draw over
    // the listed tiles gives the picture a draw of the whole viewport would, in any
    // framebuffer and at any viewport origin.
    const bool tiled = listedTilesAllowed;
    d.listedTiles = tiled;
    const float viewport[4] = {float(hostViewport[0]), float(hostViewport[1]), vw, vh};
    // Both final draws land in the host's viewport, not in the last pass's target size.
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    // The plain pass covers the whole viewport first; the instanced render then draws only the
    // listed tiles over it.
    if (tiled) {
        PlainPass& p = d.plain;
        if (!p.Admit(f.hostFormat)) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.fxTex, effect->GetTextureID());
        p.viewport.Set(viewport[0], viewport[1], viewport[2], viewport[3]);
        quad.Draw();
    }
    RenderPass& p = render;
    if (!p.Admit(f.hostFormat)) return;
    ffglex::ScopedShaderBinding bind(p.GetGLID());
    PassTextures tex;
    tex.Bind(p.fxTex, effect->GetTextureID());
    tex.Bind(p.atlasTex, d.atlasPair.element[d.index].GetTextureID());
    tex.Bind(p.s0Tex, d.current(0));
    tex.Bind(p.s1Tex, d.current(1));
    tex.Bind(p.s2Tex, d.current(2));
    tex.Bind(p.s3Tex, d.current(3));
    tex.Bind(p.tileTex, d.tileGrid.GetTextureID());
    tex.Bind(p.boundsTex, d.liveList.GetTextureID());
    p.viewport.Set(viewport[0], viewport[1], viewport[2], viewport[3]);
    p.tilePixels.Set(float(tile));
    p.lastDt.Set(f.dt);
    p.aspect.Set(aspect);
    p.ptime.Set(d.clock);
    UploadMaterial(p.material, m, f.collide);
    // Tells the shader whether it is drawing per tile or once over the whole viewport.
    p.tiled.Set(tiled ? 1 : 0);
    if (tiled)
        quad.DrawInstanced(d.tileGrid.GetWidth() * d.tileGrid.GetHeight());
    else
        quad.Draw();
}

void DebrisSystem::Release() {
    Impl& d = *impl_;
    // Everything is dropped, so the next SetUp starts the programs and makes the state again.
    d.releasePrograms();
    d.effectTarget.Release();
    d.releaseState();
    d.width = d.height = 0;
}

DebrisSystem::Stats DebrisSystem::GetStats() const {
    return {impl_->clock,
            impl_->frameCounter,
            impl_->seed,
            impl_->index,
            impl_->stage[0].element[0].Exists() ? impl_->current(0) : 0u,
            impl_->stage[1].element[0].Exists() ? impl_->current(1) : 0u,
            impl_->listedTiles};
}

std::size_t DebrisSystem::TargetBytes() const {
    const Impl& d = *impl_;
    std::size_t bytes = d.liveList.GetBytes() + d.tileGrid.GetBytes();
    for (const PingPong& pair : d.stage)
        bytes += pair.element[0].GetBytes() + pair.element[1].GetBytes();
    bytes += d.atlasPair.element[0].GetBytes() + d.atlasPair.element[1].GetBytes();
    // The effect target is counted only while it is acquired.
    if (const ffglex::FFGLFBO* effect = d.effectTarget.Get()) bytes += effect->GetBytes();
    return bytes;
}

void DebrisSystem::SetSimulationSourceForTesting(const char* fragmentSource) {
    // File-wide, so it affects every DebrisSystem, and only once programs start again (for example
    // after Release).
    simulationOverride = fragmentSource;
}

void DebrisSystem::DrawListedTilesForTesting(bool allowed) {
    // File-wide as well, and read on every Run.
    listedTilesAllowed = allowed;
}

} // namespace fx::debris
