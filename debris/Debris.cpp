#include "debris/Debris.h"

#include "EmbeddedGLSL.h"
#include "debris/Materials.h"
#include "engine/RenderTargets.h"
#include "engine/TargetPool.h"
#include "ffgl/ffglex/FFGLShader.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fx::debris {

namespace {
constexpr int kPieces = 96;
const char* simulationOverride = nullptr;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

// Material uniform locations of one program, in row order (-1 where unused).
using MaterialLocations = std::array<GLint, kMaterialFieldCount>;

MaterialLocations lookUpMaterial(GLuint program) {
    MaterialLocations loc{};
    for (size_t i = 0; i < kMaterialFieldCount; ++i)
        loc[i] = glGetUniformLocation(program, MaterialFields()[i].name);
    return loc;
}

void setMaterial(const MaterialLocations& loc, const Material& m, float collide) {
    for (size_t i = 0; i < kMaterialFieldCount; ++i) {
        if (loc[i] < 0) continue;
        const MaterialField& f = MaterialFields()[i];
        if (f.IsInt())
            glUniform1i(loc[i], m.*f.integer);
        else if (f.real == &Material::mCollide)
            glUniform1f(loc[i], collide * m.mCollide); // "Collide" scales the row's value
        else
            glUniform1f(loc[i], m.*f.real);
    }
}
} // namespace

// Uniform locations of the three programs, looked up once after linking.
struct SimUniforms {
    GLint fxTex, s0Tex, s1Tex, s2Tex, physTex, fieldTex, motionTex, s3Tex, dt, amount, inertia,
        seed, aspect, useMotion, mFloor, stage;
};
struct AtlasUniforms {
    GLint fxTex, prevAtlas, s0Tex, s2Tex, aspect;
};
struct RenderUniforms {
    GLint fxTex, atlasTex, s0Tex, s1Tex, s2Tex, s3Tex, tileTex, tileScale, tileMax, lastDt, aspect,
        ptime;
};
struct BoundsUniforms {
    GLint s0Tex, s1Tex, s2Tex, s3Tex, lastDt, aspect, mStretch, mExpand, mFlutA;
};
struct TileUniforms {
    GLint boundsTex, tileUV, pixelUV, aspect;
};

// Screen tile edge in pixels: small enough to cull well, few enough tiles that listing
// them stays cheap at 8K.
int TilePixels(int viewportHeight) {
    return viewportHeight <= 1200 ? 16 : viewportHeight <= 2400 ? 32 : 64;
}

// The per-tile piece lists: an unsigned-integer target, read without filtering.
struct TileGrid {
    GLuint fbo = 0, texture = 0;
    int width = 0, height = 0;

    bool Make(int w, int h) {
        if (fbo && w == width && h == height) return true;
        Release();
        glGenTextures(1, &texture);
        {
            ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, w, h, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                         nullptr);
            // Integer textures are complete only with nearest filtering.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glGenFramebuffers(1, &fbo);
        bool complete = false;
        {
            ffglex::ScopedFBOBinding bind(fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (!complete) {
            Release();
            return false;
        }
        width = w;
        height = h;
        return true;
    }
    void Release() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (texture) glDeleteTextures(1, &texture);
        fbo = texture = 0;
        width = height = 0;
    }
};

struct DebrisSystem::Impl {
    ffglex::FFGLShader sim, atlas, render, bounds, tiles;
    MaterialLocations simMaterial{}, renderMaterial{};
    SimUniforms simU{};
    AtlasUniforms atlasU{};
    RenderUniforms renderU{};
    BoundsUniforms boundsU{};
    TileUniforms tileU{};
    bool compileFailed = false;
    PooledTarget effectTarget;
    PingPong stage[4];
    PingPong atlasPair;
    ffglex::FFGLFBO liveList;
    TileGrid tileGrid;
    int index = 0; // shared by the stage and atlas pairs
    int width = 0, height = 0;
    float clock = 0.0f;
    unsigned frameCounter = 0;
    float seed = 0.0f;

    bool compile() {
        if (sim.IsReady()) return true;
        if (compileFailed) return false;
        if (!sim.Compile(glsl::engine_vs,
                         simulationOverride ? simulationOverride : glsl::debris_sim_fs) ||
            !render.Compile(glsl::engine_vs, glsl::debris_render_fs) ||
            !atlas.Compile(glsl::engine_vs, glsl::debris_atlas_fs) ||
            !bounds.Compile(glsl::engine_vs, glsl::debris_bounds_fs) ||
            !tiles.Compile(glsl::engine_vs, glsl::debris_tiles_fs)) {
            for (ffglex::FFGLShader* p : {&sim, &render, &atlas, &bounds, &tiles})
                p->FreeGLResources();
            compileFailed = true;
            return false;
        }
        auto at = [](ffglex::FFGLShader& p, const char* name) { return p.FindUniform(name); };
        simU = {at(sim, "fxTex"),   at(sim, "s0Tex"),     at(sim, "s1Tex"),     at(sim, "s2Tex"),
                at(sim, "physTex"), at(sim, "fieldTex"),  at(sim, "motionTex"), at(sim, "s3Tex"),
                at(sim, "dt"),      at(sim, "amount"),    at(sim, "inertia"),   at(sim, "seed"),
                at(sim, "aspect"),  at(sim, "useMotion"), at(sim, "mFloor"),    at(sim, "stage")};
        atlasU = {at(atlas, "fxTex"), at(atlas, "prevAtlas"), at(atlas, "s0Tex"),
                  at(atlas, "s2Tex"), at(atlas, "aspect")};
        renderU = {at(render, "fxTex"),   at(render, "atlasTex"),  at(render, "s0Tex"),
                   at(render, "s1Tex"),   at(render, "s2Tex"),     at(render, "s3Tex"),
                   at(render, "tileTex"), at(render, "tileScale"), at(render, "tileMax"),
                   at(render, "lastDt"),  at(render, "aspect"),    at(render, "ptime")};
        boundsU = {at(bounds, "s0Tex"),    at(bounds, "s1Tex"),   at(bounds, "s2Tex"),
                   at(bounds, "s3Tex"),    at(bounds, "lastDt"),  at(bounds, "aspect"),
                   at(bounds, "mStretch"), at(bounds, "mExpand"), at(bounds, "mFlutA")};
        tileU = {at(tiles, "boundsTex"), at(tiles, "tileUV"), at(tiles, "pixelUV"),
                 at(tiles, "aspect")};
        simMaterial = lookUpMaterial(sim.GetGLID());
        renderMaterial = lookUpMaterial(render.GetGLID());
        return true;
    }

    bool makeState() {
        if (stage[0].element[0].Exists()) return true;
        bool ok = true;
        for (auto& s : stage)
            for (auto& e : s.element) ok = ok && e.Initialise(kPieces, 1, GL_RGBA32F);
        for (auto& e : atlasPair.element)
            ok = ok && e.Initialise(kAtlasWidth, kAtlasHeight, GL_RGBA8);
        ok = ok && liveList.Initialise(kPieces, 1, GL_RGBA32F);
        if (!ok) {
            releaseState();
            return false;
        }
        // Every slot starts free, every tile transparent.
        for (auto& s : stage)
            for (auto& e : s.element) e.Clear();
        for (auto& e : atlasPair.element) e.Clear();
        index = 0;
        return true;
    }

    void releaseState() {
        for (auto& s : stage) s.Release();
        atlasPair.Release();
        liveList.Release();
        tileGrid.Release();
    }

    GLuint current(int s) const { return stage[s].element[index].GetTextureID(); }
    const ffglex::FFGLFBO& next(int s) const { return stage[s].element[1 - index]; }
};

DebrisSystem::DebrisSystem() : impl_(new Impl) {}
DebrisSystem::~DebrisSystem() {
    delete impl_;
}

bool DebrisSystem::SetUp(int width, int height, int viewportWidth, int viewportHeight) {
    Impl& d = *impl_;
    if (!d.compile()) return false;
    if (!d.effectTarget.Acquire(width, height)) return false;
    if (!d.makeState()) return false;
    const int tile = TilePixels(viewportHeight);
    if (viewportWidth < 1 || viewportHeight < 1 ||
        !d.tileGrid.Make((viewportWidth + tile - 1) / tile, (viewportHeight + tile - 1) / tile))
        return false;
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
    if (!effect || !d.sim.IsReady() || !d.stage[0].element[0].Exists()) return;

    const int* hostViewport = f.viewport;
    const float aspect = d.height >= 1 ? float(d.width) / float(d.height) : 1.7778f;
    d.clock = std::fmod(d.clock + f.dt, 4096.0f);
    ++d.frameCounter;
    const float seed = float(d.frameCounter % 9973u) * 0.61803f + 1.0f;
    d.seed = seed;
    const Material& m = MaterialRow(f.materialRow);

    {
        ffglex::ScopedShaderBinding bind(d.sim.GetGLID());
        PassTextures tex;
        tex.Bind(0, effect->GetTextureID());
        tex.Bind(1, d.current(0));
        tex.Bind(2, d.current(1));
        tex.Bind(3, d.current(2));
        tex.Bind(4, f.physTex);
        tex.Bind(5, f.fieldTex);
        tex.Bind(6, f.motionTex);
        tex.Bind(7, d.current(3));
        glUniform1i(d.simU.fxTex, 0);
        glUniform1i(d.simU.s0Tex, 1);
        glUniform1i(d.simU.s1Tex, 2);
        glUniform1i(d.simU.s2Tex, 3);
        glUniform1i(d.simU.physTex, 4);
        glUniform1i(d.simU.fieldTex, 5);
        glUniform1i(d.simU.motionTex, 6);
        glUniform1i(d.simU.s3Tex, 7);
        glUniform1f(d.simU.dt, f.dt);
        glUniform1f(d.simU.amount, f.amount);
        glUniform1f(d.simU.inertia, f.inertia);
        glUniform1f(d.simU.seed, seed);
        glUniform1f(d.simU.aspect, aspect);
        glUniform1f(d.simU.useMotion, f.useMotion ? 1.0f : 0.0f);
        glUniform1f(d.simU.mFloor, f.ground);
        setMaterial(d.simMaterial, m, f.collide);
        // Four identical updates, each keeping its own quarter of the state.
        for (int s = 0; s < 4; ++s) {
            glUniform1f(d.simU.stage, float(s));
            DrawInto(d.next(s), quad);
        }
    }
    {
        ffglex::ScopedShaderBinding bind(d.atlas.GetGLID());
        PassTextures tex;
        tex.Bind(0, effect->GetTextureID());
        tex.Bind(1, d.atlasPair.element[d.index].GetTextureID());
        tex.Bind(2, d.next(0).GetTextureID());
        tex.Bind(3, d.next(2).GetTextureID());
        glUniform1i(d.atlasU.fxTex, 0);
        glUniform1i(d.atlasU.prevAtlas, 1);
        glUniform1i(d.atlasU.s0Tex, 2);
        glUniform1i(d.atlasU.s2Tex, 3);
        glUniform1f(d.atlasU.aspect, aspect);
        DrawInto(d.atlasPair.element[1 - d.index], quad);
    }
    d.index = 1 - d.index;

    // Which pieces each screen tile must visit: the live list, then the tile lists.
    {
        ffglex::ScopedShaderBinding bind(d.bounds.GetGLID());
        PassTextures tex;
        for (int s = 0; s < 4; ++s) tex.Bind(GLuint(s), d.current(s));
        glUniform1i(d.boundsU.s0Tex, 0);
        glUniform1i(d.boundsU.s1Tex, 1);
        glUniform1i(d.boundsU.s2Tex, 2);
        glUniform1i(d.boundsU.s3Tex, 3);
        glUniform1f(d.boundsU.lastDt, f.dt);
        glUniform1f(d.boundsU.aspect, aspect);
        glUniform1f(d.boundsU.mStretch, m.mStretch);
        glUniform1f(d.boundsU.mExpand, m.mExpand);
        glUniform1f(d.boundsU.mFlutA, m.mFlutA);
        DrawInto(d.liveList, quad);
    }
    const int tile = TilePixels(hostViewport[3]);
    const float vw = float(std::max(hostViewport[2], 1)), vh = float(std::max(hostViewport[3], 1));
    {
        ffglex::ScopedShaderBinding bind(d.tiles.GetGLID());
        PassTextures tex;
        tex.Bind(0, d.liveList.GetTextureID());
        glUniform1i(d.tileU.boundsTex, 0);
        glUniform2f(d.tileU.tileUV, float(tile) / vw, float(tile) / vh);
        glUniform2f(d.tileU.pixelUV, 1.0f / vw, 1.0f / vh);
        glUniform1f(d.tileU.aspect, aspect);
        ffglex::ScopedFBOBinding target(d.tileGrid.fbo);
        glViewport(0, 0, d.tileGrid.width, d.tileGrid.height);
        quad.Draw();
    }

    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    ffglex::ScopedShaderBinding bind(d.render.GetGLID());
    PassTextures tex;
    tex.Bind(0, effect->GetTextureID());
    tex.Bind(1, d.atlasPair.element[d.index].GetTextureID());
    for (int s = 0; s < 4; ++s) tex.Bind(GLuint(2 + s), d.current(s));
    tex.Bind(6, d.tileGrid.texture);
    glUniform1i(d.renderU.tileTex, 6);
    glUniform2f(d.renderU.tileScale, vw / float(tile), vh / float(tile));
    glUniform2i(d.renderU.tileMax, d.tileGrid.width - 1, d.tileGrid.height - 1);
    glUniform1i(d.renderU.fxTex, 0);
    glUniform1i(d.renderU.atlasTex, 1);
    glUniform1i(d.renderU.s0Tex, 2);
    glUniform1i(d.renderU.s1Tex, 3);
    glUniform1i(d.renderU.s2Tex, 4);
    glUniform1i(d.renderU.s3Tex, 5);
    glUniform1f(d.renderU.lastDt, f.dt);
    glUniform1f(d.renderU.aspect, aspect);
    glUniform1f(d.renderU.ptime, d.clock);
    setMaterial(d.renderMaterial, m, f.collide);
    quad.Draw();
}

void DebrisSystem::Release() {
    Impl& d = *impl_;
    for (ffglex::FFGLShader* p : {&d.sim, &d.atlas, &d.render, &d.bounds, &d.tiles})
        p->FreeGLResources();
    d.compileFailed = false;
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
            impl_->stage[1].element[0].Exists() ? impl_->current(1) : 0u};
}

void DebrisSystem::SetSimulationSourceForTesting(const char* fragmentSource) {
    simulationOverride = fragmentSource;
}

} // namespace fx::debris
