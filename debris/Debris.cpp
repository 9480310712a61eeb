#include "debris/Debris.h"

#include "DebrisGLSL.h"
#include "debris/MaterialUniforms.h"
#include "debris/Materials.h"
#include "debris/QuadUvMap.h"
#include "gpu/RenderTargets.h"
#include "gpu/TargetPool.h"
#include "ffgl/ffglex/FFGLShader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace fx::debris {

namespace {
constexpr int kPieces = 96;
const char* simulationOverride = nullptr;
bool listedTilesAllowed = true;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

} // namespace

// The three programs with their texture units and uniform locations, looked up once after
// linking.
struct SimPass {
    enum Unit : GLuint { kFx, kS0, kS1, kS2, kPhys, kField, kMotion, kS3 };
    ffglex::FFGLShader program;
    GLint fxTex, s0Tex, s1Tex, s2Tex, physTex, fieldTex, motionTex, s3Tex, dt, amount, inertia,
        seed, aspect, useMotion, mFloor, stage;
    MaterialUniforms material;
    void LookUp() {
        auto& p = program;
        fxTex = p.FindUniform("fxTex");
        s0Tex = p.FindUniform("s0Tex");
        s1Tex = p.FindUniform("s1Tex");
        s2Tex = p.FindUniform("s2Tex");
        physTex = p.FindUniform("physTex");
        fieldTex = p.FindUniform("fieldTex");
        motionTex = p.FindUniform("motionTex");
        s3Tex = p.FindUniform("s3Tex");
        dt = p.FindUniform("dt");
        amount = p.FindUniform("amount");
        inertia = p.FindUniform("inertia");
        seed = p.FindUniform("seed");
        aspect = p.FindUniform("aspect");
        useMotion = p.FindUniform("useMotion");
        mFloor = p.FindUniform("mFloor");
        stage = p.FindUniform("stage");
        material.LookUp(p);
    }
};
struct AtlasPass {
    enum Unit : GLuint { kFx, kPrevAtlas, kS0, kS2 };
    ffglex::FFGLShader program;
    GLint fxTex, prevAtlas, s0Tex, s2Tex, aspect;
    void LookUp() {
        auto& p = program;
        fxTex = p.FindUniform("fxTex");
        prevAtlas = p.FindUniform("prevAtlas");
        s0Tex = p.FindUniform("s0Tex");
        s2Tex = p.FindUniform("s2Tex");
        aspect = p.FindUniform("aspect");
    }
};
struct RenderPass {
    enum Unit : GLuint { kFx, kAtlas, kS0, kS1, kS2, kS3, kTiles, kBounds, kUvMap };
    ffglex::FFGLShader program;
    GLint fxTex, atlasTex, s0Tex, s1Tex, s2Tex, s3Tex, tileTex, boundsTex, tileScale, tileMax,
        lastDt, aspect, ptime, tiled, uvMap, tileCount, tilePixels, viewportSize;
    MaterialUniforms material;
    void LookUp() {
        auto& p = program;
        tiled = p.FindUniform("tiled");
        uvMap = p.FindUniform("uvMap");
        tileCount = p.FindUniform("tileCount");
        tilePixels = p.FindUniform("tilePixels");
        viewportSize = p.FindUniform("viewportSize");
        fxTex = p.FindUniform("fxTex");
        atlasTex = p.FindUniform("atlasTex");
        s0Tex = p.FindUniform("s0Tex");
        s1Tex = p.FindUniform("s1Tex");
        s2Tex = p.FindUniform("s2Tex");
        s3Tex = p.FindUniform("s3Tex");
        tileTex = p.FindUniform("tileTex");
        boundsTex = p.FindUniform("boundsTex");
        tileScale = p.FindUniform("tileScale");
        tileMax = p.FindUniform("tileMax");
        lastDt = p.FindUniform("lastDt");
        aspect = p.FindUniform("aspect");
        ptime = p.FindUniform("ptime");
        material.LookUp(p);
    }
};

// The picture alone, laid everywhere before the render draws over the listed tiles.
struct PlainPass {
    enum Unit : GLuint { kFx };
    ffglex::FFGLShader program;
    GLint fxTex;
    void LookUp() { fxTex = program.FindUniform("fxTex"); }
};

// The live list: per piece, where the render must look for it.
struct BoundsPass {
    enum Unit : GLuint { kS0, kS1, kS2, kS3 };
    ffglex::FFGLShader program;
    GLint s0Tex, s1Tex, s2Tex, s3Tex, lastDt, aspect, mStretch, mExpand, mFlutA, mQuant, mShape;
    void LookUp() {
        auto& p = program;
        s0Tex = p.FindUniform("s0Tex");
        s1Tex = p.FindUniform("s1Tex");
        s2Tex = p.FindUniform("s2Tex");
        s3Tex = p.FindUniform("s3Tex");
        lastDt = p.FindUniform("lastDt");
        aspect = p.FindUniform("aspect");
        mStretch = p.FindUniform("mStretch");
        mExpand = p.FindUniform("mExpand");
        mFlutA = p.FindUniform("mFlutA");
        mQuant = p.FindUniform("mQuant");
        mShape = p.FindUniform("mShape");
    }
};
// The tile lists: per screen tile, the pieces that may touch it.
struct TilesPass {
    enum Unit : GLuint { kBounds };
    ffglex::FFGLShader program;
    GLint boundsTex, tileUV, pixelUV, aspect;
    void LookUp() {
        auto& p = program;
        boundsTex = p.FindUniform("boundsTex");
        tileUV = p.FindUniform("tileUV");
        pixelUV = p.FindUniform("pixelUV");
        aspect = p.FindUniform("aspect");
    }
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
    SimPass sim{};
    AtlasPass atlas{};
    RenderPass render[kRenderShapes]{};
    PlainPass plain{};
    QuadUvMap uvMap;
    BoundsPass bounds{};
    TilesPass tiles{};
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
    bool listedTiles = false;

    // Every program, the render's one per shape among them.
    std::vector<ffglex::FFGLShader*> programs() {
        std::vector<ffglex::FFGLShader*> all = {&sim.program, &atlas.program, &bounds.program,
                                                &tiles.program, &plain.program};
        for (RenderPass& r : render) all.push_back(&r.program);
        return all;
    }

    bool compile() {
        if (sim.program.IsReady()) return true;
        if (compileFailed) return false;
        bool ok = CompilePass(sim.program,
                              simulationOverride ? simulationOverride : glsl::debris_sim_fs) &&
                  CompilePass(atlas.program, glsl::debris_atlas_fs) &&
                  CompilePass(bounds.program, glsl::debris_bounds_fs) &&
                  CompilePass(tiles.program, glsl::debris_tiles_fs);
        for (int shape = 0; ok && shape < kRenderShapes; ++shape)
            ok = CompileRender(render[shape].program, shape);
        ok = ok && CompilePlain(plain.program) && uvMap.Compile();
        if (!ok) {
            for (ffglex::FFGLShader* p : programs()) p->FreeGLResources();
            uvMap.Release();
            compileFailed = true;
            return false;
        }
        sim.LookUp();
        atlas.LookUp();
        for (RenderPass& r : render) r.LookUp();
        plain.LookUp();
        bounds.LookUp();
        tiles.LookUp();
        return true;
    }

    bool makeState() {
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

namespace {

// Whether the frame draws into a framebuffer object rather than the default framebuffer.
bool drawingIntoObject() {
    const ffglex::KnownBindings& k = ffglex::CurrentBindings();
    GLint fbo = k.drawFbo;
    if (!k.valid) glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    return fbo != 0;
}

} // namespace

bool CompileRender(ffglex::FFGLShader& program, int shape) {
    return CompilePass(program, glsl::debris_render_vs, glsl::debris_render_fs,
                       kRenderShapeDefines[RenderShapeProgram(shape)]);
}

bool CompilePlain(ffglex::FFGLShader& program) {
    return CompilePass(program, glsl::debris_render_vs, glsl::debris_render_fs,
                       "#define DEBRIS_PLAIN\n");
}

DebrisSystem::DebrisSystem() : impl_(new Impl) {}
DebrisSystem::~DebrisSystem() {
    delete impl_;
}

bool DebrisSystem::SetUp(int width, int height, int viewportWidth, int viewportHeight) {
    Impl& d = *impl_;
    if (!d.compile()) return false;
    if (!d.effectTarget.Acquire(width, height)) return false;
    const int tile = TilePixels(viewportHeight);
    if (!d.makeState() || viewportWidth < 1 || viewportHeight < 1 ||
        !d.tileGrid.Make((viewportWidth + tile - 1) / tile, (viewportHeight + tile - 1) / tile)) {
        // Nothing of a failed set-up is held on to; the next frame asks again.
        d.effectTarget.Release();
        return false;
    }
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
    if (!effect || !d.sim.program.IsReady() || !d.stage[0].element[0].Exists()) return;

    const int* hostViewport = f.viewport;
    const float aspect = d.height >= 1 ? float(d.width) / float(d.height) : 1.7778f;
    d.clock = std::fmod(d.clock + f.dt, 4096.0f);
    ++d.frameCounter;
    const float seed = float(d.frameCounter % 9973u) * 0.61803f + 1.0f;
    d.seed = seed;
    const Material& m = MaterialRow(f.materialRow);

    {
        const SimPass& p = d.sim;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex;
        tex.Bind(SimPass::kFx, effect->GetTextureID(), p.fxTex);
        tex.Bind(SimPass::kS0, d.current(0), p.s0Tex);
        tex.Bind(SimPass::kS1, d.current(1), p.s1Tex);
        tex.Bind(SimPass::kS2, d.current(2), p.s2Tex);
        tex.Bind(SimPass::kPhys, f.physTex, p.physTex);
        tex.Bind(SimPass::kField, f.fieldTex, p.fieldTex);
        tex.Bind(SimPass::kMotion, f.motionTex, p.motionTex);
        tex.Bind(SimPass::kS3, d.current(3), p.s3Tex);
        glUniform1f(p.dt, f.dt);
        glUniform1f(p.amount, f.amount);
        glUniform1f(p.inertia, f.inertia);
        glUniform1f(p.seed, seed);
        glUniform1f(p.aspect, aspect);
        glUniform1f(p.useMotion, f.useMotion ? 1.0f : 0.0f);
        glUniform1f(p.mFloor, f.ground);
        UploadMaterial(p.material, m, f.collide);
        // Four identical updates, each keeping its own quarter of the state.
        for (int s = 0; s < 4; ++s) {
            glUniform1f(p.stage, float(s));
            DrawInto(d.next(s), quad);
        }
    }
    {
        const AtlasPass& p = d.atlas;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex;
        tex.Bind(AtlasPass::kFx, effect->GetTextureID(), p.fxTex);
        tex.Bind(AtlasPass::kPrevAtlas, d.atlasPair.element[d.index].GetTextureID(), p.prevAtlas);
        tex.Bind(AtlasPass::kS0, d.next(0).GetTextureID(), p.s0Tex);
        tex.Bind(AtlasPass::kS2, d.next(2).GetTextureID(), p.s2Tex);
        glUniform1f(p.aspect, aspect);
        DrawInto(d.atlasPair.element[1 - d.index], quad);
    }
    d.index = 1 - d.index;

    // Which pieces each screen tile must visit: the live list, then the tile lists.
    {
        const BoundsPass& p = d.bounds;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex;
        tex.Bind(BoundsPass::kS0, d.current(0), p.s0Tex);
        tex.Bind(BoundsPass::kS1, d.current(1), p.s1Tex);
        tex.Bind(BoundsPass::kS2, d.current(2), p.s2Tex);
        tex.Bind(BoundsPass::kS3, d.current(3), p.s3Tex);
        glUniform1f(p.lastDt, f.dt);
        glUniform1f(p.aspect, aspect);
        glUniform1f(p.mStretch, m.mStretch);
        glUniform1f(p.mExpand, m.mExpand);
        glUniform1f(p.mFlutA, m.mFlutA);
        glUniform1f(p.mQuant, m.mQuant);
        glUniform1i(p.mShape, m.mShape);
        DrawInto(d.liveList, quad);
    }
    const int tile = TilePixels(hostViewport[3]);
    const float vw = float(std::max(hostViewport[2], 1)), vh = float(std::max(hostViewport[3], 1));
    {
        const TilesPass& p = d.tiles;
        ffglex::ScopedShaderBinding bind(p.program.GetGLID());
        PassTextures tex;
        tex.Bind(TilesPass::kBounds, d.liveList.GetTextureID(), p.boundsTex);
        glUniform2f(p.tileUV, float(tile) / vw, float(tile) / vh);
        glUniform2f(p.pixelUV, 1.0f / vw, 1.0f / vh);
        glUniform1f(p.aspect, aspect);
        ffglex::ScopedFBOBinding target(d.tileGrid.fbo);
        glViewport(0, 0, d.tileGrid.width, d.tileGrid.height);
        quad.Draw();
    }

    // Over the listed tiles only, when the uv map can be held for this viewport: the
    // default framebuffer may be drawn upside down, so only framebuffer objects qualify.
    const bool tiled =
        listedTilesAllowed && drawingIntoObject() && d.uvMap.Prepare(hostViewport, quad);
    d.listedTiles = tiled;
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    if (tiled) {
        ffglex::ScopedShaderBinding bind(d.plain.program.GetGLID());
        PassTextures tex;
        tex.Bind(PlainPass::kFx, effect->GetTextureID(), d.plain.fxTex);
        quad.Draw();
    }
    const RenderPass& p = d.render[RenderShapeProgram(m.mShape)];
    ffglex::ScopedShaderBinding bind(p.program.GetGLID());
    PassTextures tex;
    tex.Bind(RenderPass::kFx, effect->GetTextureID(), p.fxTex);
    tex.Bind(RenderPass::kAtlas, d.atlasPair.element[d.index].GetTextureID(), p.atlasTex);
    tex.Bind(RenderPass::kS0, d.current(0), p.s0Tex);
    tex.Bind(RenderPass::kS1, d.current(1), p.s1Tex);
    tex.Bind(RenderPass::kS2, d.current(2), p.s2Tex);
    tex.Bind(RenderPass::kS3, d.current(3), p.s3Tex);
    tex.Bind(RenderPass::kTiles, d.tileGrid.texture, p.tileTex);
    tex.Bind(RenderPass::kBounds, d.liveList.GetTextureID(), p.boundsTex);
    glUniform2f(p.tileScale, vw / float(tile), vh / float(tile));
    glUniform2i(p.tileMax, d.tileGrid.width - 1, d.tileGrid.height - 1);
    glUniform1f(p.lastDt, f.dt);
    glUniform1f(p.aspect, aspect);
    glUniform1f(p.ptime, d.clock);
    UploadMaterial(p.material, m, f.collide);
    glUniform1i(p.tiled, tiled ? 1 : 0);
    tex.Bind(RenderPass::kUvMap, tiled ? d.uvMap.Texture() : 0, p.uvMap);
    if (!tiled) {
        quad.Draw();
        return;
    }
    glUniform2i(p.tileCount, d.tileGrid.width, d.tileGrid.height);
    glUniform1f(p.tilePixels, float(tile));
    glUniform2f(p.viewportSize, vw, vh);
    quad.DrawInstanced(d.tileGrid.width * d.tileGrid.height);
}

void DebrisSystem::Release() {
    Impl& d = *impl_;
    for (ffglex::FFGLShader* p : d.programs()) p->FreeGLResources();
    d.compileFailed = false;
    d.effectTarget.Release();
    d.uvMap.Release();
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

void DebrisSystem::SetSimulationSourceForTesting(const char* fragmentSource) {
    simulationOverride = fragmentSource;
}

void DebrisSystem::DrawListedTilesForTesting(bool allowed) {
    listedTilesAllowed = allowed;
}

} // namespace fx::debris
