#include "debris/Debris.h"

#include "EmbeddedGLSL.h"
#include "debris/Materials.h"
#include "gpu/RenderTargets.h"
#include "gpu/TargetPool.h"
#include "ffgl/ffglex/FFGLShader.h"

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
    GLint fxTex, atlasTex, s0Tex, s1Tex, s2Tex, s3Tex, lastDt, aspect, ptime;
};

struct DebrisSystem::Impl {
    ffglex::FFGLShader sim, atlas, render;
    MaterialLocations simMaterial{}, renderMaterial{};
    SimUniforms simU{};
    AtlasUniforms atlasU{};
    RenderUniforms renderU{};
    bool compileFailed = false;
    PooledTarget effectTarget;
    PingPong stage[4];
    PingPong atlasPair;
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
            !atlas.Compile(glsl::engine_vs, glsl::debris_atlas_fs)) {
            sim.FreeGLResources();
            render.FreeGLResources();
            atlas.FreeGLResources();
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
        renderU = {at(render, "fxTex"),  at(render, "atlasTex"), at(render, "s0Tex"),
                   at(render, "s1Tex"),  at(render, "s2Tex"),    at(render, "s3Tex"),
                   at(render, "lastDt"), at(render, "aspect"),   at(render, "ptime")};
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
    }

    GLuint current(int s) const { return stage[s].element[index].GetTextureID(); }
    const ffglex::FFGLFBO& next(int s) const { return stage[s].element[1 - index]; }
};

DebrisSystem::DebrisSystem() : impl_(new Impl) {}
DebrisSystem::~DebrisSystem() {
    delete impl_;
}

bool DebrisSystem::SetUp(int width, int height) {
    Impl& d = *impl_;
    if (!d.compile()) return false;
    if (!d.effectTarget.Acquire(width, height)) return false;
    if (!d.makeState()) return false;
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

    GLint hostViewport[4];
    glGetIntegerv(GL_VIEWPORT, hostViewport);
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

    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    ffglex::ScopedShaderBinding bind(d.render.GetGLID());
    PassTextures tex;
    tex.Bind(0, effect->GetTextureID());
    tex.Bind(1, d.atlasPair.element[d.index].GetTextureID());
    for (int s = 0; s < 4; ++s) tex.Bind(GLuint(2 + s), d.current(s));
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
    d.sim.FreeGLResources();
    d.atlas.FreeGLResources();
    d.render.FreeGLResources();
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
