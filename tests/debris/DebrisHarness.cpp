/*
 * Drives the debris GL programs for tests: piece State goes up as four RGBA32F textures of 96
 * texels, one per stage, and results come back as floats read from fxtest targets. Programs and
 * the quad are built on first use and kept for the process, so a current GL context is needed
 * before any call. Sim holds two sets of four stage targets, reads one set, writes the other and
 * flips current_ after each Step. The render functions first make the live list and tile grid with
 * the bounds and tiles passes, then draw the render pass full screen or instanced over tiles, and
 * cut the viewport out of a target that may be larger.
 */
#include "tests/debris/DebrisHarness.h"

#include "DebrisGLSL.h"
#include "ReferenceGLSL.h"
#include "debris/DebrisPasses.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace debristest {

namespace {

using fx::debris::MaterialField;
using fx::debris::MaterialFields;
using fx::debris::MaterialRow;
using fx::debris::MaterialRowAt;

// StageTexels and Sim::Get copy a Piece as 16 packed floats, stage st being floats st*4 to st*4+3,
// so the layout must hold exactly.
static_assert(sizeof(Piece) == 16 * sizeof(float), "Piece is four stages of four floats");

// The reference render that tests all 96 pieces at every pixel, with the uniforms it reads.
struct FullLoopPass : fx::Pass {
    fx::Sampler fxTex{*this, "fxTex", 0}, atlasTex{*this, "atlasTex", 1};
    fx::Sampler s0Tex{*this, "s0Tex", 2}, s1Tex{*this, "s1Tex", 3}, s2Tex{*this, "s2Tex", 4};
    fx::Sampler s3Tex{*this, "s3Tex", 5};
    fx::Uniform viewport{*this, "viewport"};
    fx::Uniform lastDt{*this, "lastDt"}, aspect{*this, "aspect"}, ptime{*this, "ptime"};
    fx::debris::MaterialUniforms material{*this};
    // The production render source is cut at "void main()" so its uniform and function
    // declarations are kept and the full-loop main is appended; reference and production then
    // share every declaration. If the marker were missing, find gives npos and the whole source
    // would be kept.
    bool Build() {
        const std::string production = glsl::debris_render_fs;
        const std::string declarations = production.substr(0, production.find("void main()"));
        return Pass::Build((declarations + glsl::debris_render_full_loop_fs).c_str());
    }
};

// The plugin's own passes, built on first use through the program cache like the plugin's
// and set through the same cached setters. The test context lives as long as the process,
// so they are never released.
template <typename P, typename... Args> P& Built(std::unique_ptr<P>& pass, Args... args) {
    // Builds only while the pointer is empty. A failed build records a test failure but keeps the
    // pass, so later calls return the same unready pass and callers must test IsReady.
    if (!pass) {
        pass = std::make_unique<P>();
        if (!pass->Build(args...)) ADD_FAILURE() << "debris program failed to build";
    }
    return *pass;
}

fx::debris::SimPass& SimShader() {
    static std::unique_ptr<fx::debris::SimPass> p;
    return Built(p);
}
fx::debris::AtlasPass& AtlasShader() {
    static std::unique_ptr<fx::debris::AtlasPass> p;
    return Built(p);
}
fx::debris::BoundsPass& BoundsShader() {
    static std::unique_ptr<fx::debris::BoundsPass> p;
    return Built(p);
}
fx::debris::TilesPass& TilesShader() {
    static std::unique_ptr<fx::debris::TilesPass> p;
    return Built(p);
}
fx::debris::PlainPass& PlainShader() {
    static std::unique_ptr<fx::debris::PlainPass> p;
    return Built(p);
}
// The render program of a material's shape.
fx::debris::RenderPass& RenderShader(int shape) {
    // One slot per render program: materials whose shapes map to the same program share a single
    // build, and k also goes to Build.
    static std::unique_ptr<fx::debris::RenderPass> programs[fx::debris::kRenderShapes];
    const int k = fx::debris::RenderShapeProgram(shape);
    return Built(programs[k], k);
}
FullLoopPass& FullLoopShader() {
    static std::unique_ptr<FullLoopPass> p;
    return Built(p);
}
// The plugin's quad, kept for the process like the programs.
const ffglex::FFGLScreenQuad& Quad() {
    // Allocated once and never deleted, matching the programs' lifetime.
    static ffglex::FFGLScreenQuad* quad = nullptr;
    if (!quad) {
        quad = new ffglex::FFGLScreenQuad;
        if (!quad->Initialise()) ADD_FAILURE() << "no quad";
    }
    return *quad;
}

// The row's values through the plugin's own upload; every value the program is meant to read
// must be an active uniform. A program built for one shape reads only that shape's values:
// the generic full loop checks them all.
void SetMaterial(const fx::debris::MaterialUniforms& uniforms, const MaterialRow& m, unsigned use,
                 float collide, bool shapeBuiltIn = false) {
    // Every field whose usedBy mask meets `use` must have a location in this program. The check is
    // skipped for shape-specific render programs, which RenderWith signals by passing shapeBuiltIn
    // whenever tile lists exist.
    for (size_t i = 0; i < MaterialFields().size(); ++i) {
        if (!shapeBuiltIn && (MaterialFields()[i].usedBy & use)) {
            EXPECT_NE(uniforms.at[i].Location(), -1)
                << "program lacks uniform " << MaterialFields()[i].name;
        }
    }
    fx::debris::UploadMaterial(uniforms, m, collide);
}

std::vector<float> StageTexels(const State& s, int stage) {
    // Texel i holds stage `stage` of piece i. The 16-float buffer lets a stage be picked by offset
    // without naming Piece fields.
    std::vector<float> texels(kPieces * 4);
    for (int i = 0; i < kPieces; ++i) {
        float all[16];
        std::memcpy(all, &s[i], sizeof all);
        std::memcpy(&texels[i * 4], all + stage * 4, 4 * sizeof(float));
    }
    return texels;
}

struct StageTextures {
    GLuint tex[4] = {};
    // Each stage is a 96 x 1 RGBA32F texture with nearest filtering, so a texel read gives exactly
    // one piece's values.
    explicit StageTextures(const State& s) {
        for (int st = 0; st < 4; ++st) {
            tex[st] = fxtest::MakeTexture(kPieces, 1, StageTexels(s, st), GL_RGBA32F, GL_NEAREST);
        }
    }
    ~StageTextures() { glDeleteTextures(4, tex); }
};

} // namespace

GLuint PatternTexture(int w, int h, const Pattern& p, GLenum filter) {
    std::vector<float> texels;
    // Texel (x, y) samples the pattern at its centre: with w = 4 the u values are 0.125, 0.375,
    // 0.625 and 0.875. Rows go in with y rising, as GL stores them.
    texels.reserve(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const RGBA c = p((x + 0.5f) / w, (y + 0.5f) / h);
            texels.insert(texels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return fxtest::MakeTexture(w, h, texels, GL_RGBA32F, filter);
}

int Row(const char* materialName) {
    // A name that matches no row records a failure and yields row 0, so the test keeps running.
    for (int row = 0; row < fx::debris::kMaterialRowCount; ++row) {
        if (std::strcmp(fx::debris::MaterialRowName(row), materialName) == 0) return row;
    }
    ADD_FAILURE() << "no material " << materialName;
    return 0;
}

Sim::Sim(int materialRow, const SimScene& scene) : material_(MaterialRowAt(materialRow)) {
    constexpr int kField = 32; // field textures are coarse; linear filtering fills in
    fx_ = PatternTexture(kField, kField, scene.fx);
    phys_ = PatternTexture(kField, kField, scene.phys);
    field_ = PatternTexture(kField, kField, scene.field);
    motion_ = PatternTexture(kField, kField, scene.motion);
    // Both buffers get an all-zero State so whichever one is read first holds defined values.
    for (auto& pair : stages_) {
        for (auto& target : pair) target = std::make_unique<fxtest::Target>(kPieces, 1);
    }
    Upload(0, State{});
    Upload(1, State{});
}

Sim::~Sim() {
    const GLuint textures[] = {fx_, phys_, field_, motion_};
    glDeleteTextures(4, textures);
}

void Sim::Set(const State& s) {
    // Writes the current buffer, the one Step reads next and Get returns.
    Upload(current_, s);
}

void Sim::Upload(int buffer, const State& s) {
    for (int st = 0; st < 4; ++st) {
        glBindTexture(GL_TEXTURE_2D, stages_[buffer][st]->tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPieces, 1, GL_RGBA, GL_FLOAT,
                        StageTexels(s, st).data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

State Sim::Get() const {
    State s{};
    for (int st = 0; st < 4; ++st) {
        // Each stage target is read back whole and its four floats per texel are copied into the
        // matching stage of each piece.
        const std::vector<float> texels = stages_[current_][st]->ReadFloats();
        for (int i = 0; i < kPieces; ++i) {
            float all[16];
            std::memcpy(all, &s[i], sizeof all);
            std::memcpy(all + st * 4, &texels[i * 4], 4 * sizeof(float));
            std::memcpy(&s[i], all, sizeof all);
        }
    }
    return s;
}

void Sim::Step() {
    const fx::debris::SimPass& p = SimShader();
    ASSERT_TRUE(p.IsReady());
    ffglex::ScopedShaderBinding bind(p.GetGLID());
    auto& cur = stages_[current_];
    {
        fx::PassTextures tex;
        tex.Bind(p.fxTex, fx_);
        tex.Bind(p.s0Tex, cur[0]->tex);
        tex.Bind(p.s1Tex, cur[1]->tex);
        tex.Bind(p.s2Tex, cur[2]->tex);
        tex.Bind(p.physTex, phys_);
        tex.Bind(p.fieldTex, field_);
        tex.Bind(p.motionTex, motion_);
        tex.Bind(p.s3Tex, cur[3]->tex);
        // Values come from the public `u`, so a test may change them between steps.
        p.dt.Set(u.dt);
        p.amount.Set(u.amount);
        p.inertia.Set(u.inertia);
        p.seed.Set(u.seed);
        p.aspect.Set(u.aspect);
        p.useMotion.Set(u.useMotion);
        p.mFloor.Set(u.ground);
        SetMaterial(p.material, material_, fx::debris::kUsedBySim, u.collide);
        // One draw per stage into the other buffer's target, with `stage` telling the shader which
        // one to write. All four draws read the current textures, so nothing written here feeds
        // another stage within the same step.
        for (int st = 0; st < 4; ++st) {
            p.stage.Set(float(st));
            fxtest::DrawQuad(*stages_[current_ ^ 1][st]);
        }
    }
    // The flip comes after all four draws, so Get and the next Step see the new state.
    current_ ^= 1;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

std::vector<float> Capture(const State& justWritten, const Pattern& fx, int fxW, int fxH,
                           const Pattern& prevAtlas, float aspect) {
    const fx::debris::AtlasPass& p = AtlasShader();
    // An unready atlas program gives an empty vector, which callers catch through the size.
    if (!p.IsReady()) return {};
    StageTextures stages(justWritten);
    const GLuint fxTex = PatternTexture(fxW, fxH, fx);
    // The previous atlas has the target's 384 x 256 size; only stages 0 and 2 of the pieces are
    // bound for the capture.
    const GLuint prev = PatternTexture(384, 256, prevAtlas);
    fxtest::Target atlas(384, 256);
    {
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        fx::PassTextures tex;
        tex.Bind(p.fxTex, fxTex);
        tex.Bind(p.prevAtlas, prev);
        tex.Bind(p.s0Tex, stages.tex[0]);
        tex.Bind(p.s2Tex, stages.tex[2]);
        p.aspect.Set(aspect);
        fxtest::DrawQuad(atlas);
    }
    const GLuint textures[] = {fxTex, prev};
    glDeleteTextures(2, textures);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return atlas.ReadFloats();
}

namespace {

// The live list and the tile lists for `s`, as the engine makes them before the render.
struct TileLists {
    ffglex::FFGLFBO live, grid;
    int tile = 16;

    TileLists(const StageTextures& stages, int materialRow, const RenderScene& scene, int tilePx)
        : tile(tilePx) {
        const float aspect = float(scene.width) / float(scene.height);
        // The live list is kPieces x 3 texels, the size the bounds pass draws into.
        if (!live.Initialise(kPieces, 3, GL_RGBA32F)) ADD_FAILURE() << "no live list";
        {
            const fx::debris::BoundsPass& p = BoundsShader();
            ffglex::ScopedShaderBinding bind(p.GetGLID());
            fx::PassTextures tex;
            tex.Bind(p.s0Tex, stages.tex[0]);
            tex.Bind(p.s1Tex, stages.tex[1]);
            tex.Bind(p.s2Tex, stages.tex[2]);
            tex.Bind(p.s3Tex, stages.tex[3]);
            p.lastDt.Set(scene.lastDt);
            p.aspect.Set(aspect);
            SetMaterial(p.material, MaterialRowAt(materialRow), fx::debris::kUsedByBounds, 1.0f);
            fx::DrawInto(live, Quad());
        }
        // Rounds up so partial tiles are covered: 150 x 86 pixels with tiles of 16 give a 10 x 6
        // grid.
        const int width = (scene.width + tile - 1) / tile,
                  height = (scene.height + tile - 1) / tile;
        if (!grid.Initialise(width, height, GL_RGBA32UI)) ADD_FAILURE() << "no tile grid";
        {
            const fx::debris::TilesPass& p = TilesShader();
            ffglex::ScopedShaderBinding bind(p.GetGLID());
            fx::PassTextures tex;
            tex.Bind(p.boundsTex, live.GetTextureID());
            // tileUV is one tile and pixelUV one pixel as fractions of the picture: 16 / 150 and 1
            // / 150 across.
            p.tileUV.Set(float(tile) / scene.width, float(tile) / scene.height);
            p.pixelUV.Set(1.0f / scene.width, 1.0f / scene.height);
            p.aspect.Set(aspect);
            fx::DrawInto(grid, Quad());
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    ~TileLists() {
        live.Release();
        grid.Release();
    }
};

enum class Draw { kFullScreen, kListedTiles };

// Draws `p` over the scene's viewport in a target that may be larger (the viewport's origin
// inside it) and returns the viewport's pixels.
template <typename P>
std::vector<float> RenderWith(const P& p, const TileLists* lists, int materialRow, const State& s,
                              const RenderScene& scene, Draw draw);

} // namespace

std::vector<float> Render(int materialRow, const State& s, const RenderScene& scene) {
    // The tile size is the plugin's own choice for this height.
    return RenderTiled(materialRow, s, scene, fx::debris::TilePixels(scene.height));
}

std::vector<float> RenderTiled(int materialRow, const State& s, const RenderScene& scene,
                               int tilePixels) {
    const auto& render = RenderShader(MaterialRowAt(materialRow).mShape);
    // An empty vector means one of the three programs failed to build.
    if (!render.IsReady() || !BoundsShader().IsReady() || !TilesShader().IsReady()) return {};
    StageTextures stages(s);
    TileLists lists(stages, materialRow, scene, tilePixels);
    // Full screen: the render pass covers every viewport pixel, with `tiled` set to 0.
    return RenderWith(render, &lists, materialRow, s, scene, Draw::kFullScreen);
}

std::vector<float> RenderListedTiles(int materialRow, const State& s, const RenderScene& scene,
                                     int tilePixels) {
    const auto& render = RenderShader(MaterialRowAt(materialRow).mShape);
    if (!render.IsReady() || !PlainShader().IsReady() || !BoundsShader().IsReady() ||
        !TilesShader().IsReady())
        return {};
    StageTextures stages(s);
    TileLists lists(stages, materialRow, scene, tilePixels);
    return RenderWith(render, &lists, materialRow, s, scene, Draw::kListedTiles);
}

std::vector<float> RenderFullLoop(int materialRow, const State& s, const RenderScene& scene) {
    if (!FullLoopShader().IsReady()) return {};
    // No tile lists: the full loop binds no tile or bounds textures and checks every material
    // field the render uses.
    return RenderWith(FullLoopShader(), nullptr, materialRow, s, scene, Draw::kFullScreen);
}

namespace {

template <typename P>
std::vector<float> RenderWith(const P& p, const TileLists* lists, int materialRow, const State& s,
                              const RenderScene& scene, Draw draw) {
    StageTextures stages(s);
    // Same size as the output, so every pixel reads its own texel of the picture.
    const GLuint fxTex = PatternTexture(scene.width, scene.height, scene.fx);
    const GLuint atlasTex = PatternTexture(384, 256, scene.atlas);
    // The viewport may start inside a larger target, as a host's may.
    fxtest::Target out(scene.originX + scene.width, scene.originY + scene.height);
    const float viewport[4] = {float(scene.originX), float(scene.originY), float(scene.width),
                               float(scene.height)};
    const bool tiled = draw == Draw::kListedTiles;
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    glViewport(scene.originX, scene.originY, scene.width, scene.height);
    // Listed tiles: the plain pass first draws the picture over the whole viewport, so pixels in
    // tiles the render skips still show it.
    if (tiled) {
        const fx::debris::PlainPass& plain = PlainShader();
        ffglex::ScopedShaderBinding bind(plain.GetGLID());
        fx::PassTextures tex;
        tex.Bind(plain.fxTex, fxTex);
        plain.viewport.Set(viewport[0], viewport[1], viewport[2], viewport[3]);
        Quad().Draw();
    }
    {
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        fx::PassTextures tex;
        tex.Bind(p.fxTex, fxTex);
        tex.Bind(p.atlasTex, atlasTex);
        tex.Bind(p.s0Tex, stages.tex[0]);
        tex.Bind(p.s1Tex, stages.tex[1]);
        tex.Bind(p.s2Tex, stages.tex[2]);
        tex.Bind(p.s3Tex, stages.tex[3]);
        p.viewport.Set(viewport[0], viewport[1], viewport[2], viewport[3]);
        p.lastDt.Set(scene.lastDt);
        p.aspect.Set(float(scene.width) / float(scene.height));
        p.ptime.Set(scene.ptime);
        SetMaterial(p.material, MaterialRowAt(materialRow), fx::debris::kUsedByRender, 1.0f,
                    /*shapeBuiltIn=*/lists != nullptr);
        // Only RenderPass has the tile members; for FullLoopPass this block is not compiled, so
        // lists are dereferenced only where they exist.
        if constexpr (std::is_same_v<P, fx::debris::RenderPass>) {
            tex.Bind(p.tileTex, lists->grid.GetTextureID());
            tex.Bind(p.boundsTex, lists->live.GetTextureID());
            p.tilePixels.Set(float(lists->tile));
            p.tiled.Set(tiled ? 1 : 0);
        }
        // One instance per grid cell: 60 for the 10 x 6 grid of a 150 x 86 picture with tiles of
        // 16.
        if (tiled)
            Quad().DrawInstanced(lists->grid.GetWidth() * lists->grid.GetHeight());
        else
            Quad().Draw();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLuint textures[] = {fxTex, atlasTex};
    glDeleteTextures(2, textures);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The viewport's pixels only.
    const std::vector<float> all = out.ReadFloats();
    std::vector<float> inside;
    inside.reserve(size_t(scene.width) * scene.height * 4);
    for (int y = 0; y < scene.height; ++y) {
        // Start of viewport row y inside the larger target: with origin (5, 3) and width 150 the
        // target is 155 wide, so row 0 begins at float (3 * 155 + 5) * 4 = 1880.
        const size_t row = (size_t(scene.originY + y) * out.width + scene.originX) * 4;
        inside.insert(inside.end(), all.begin() + row, all.begin() + row + size_t(scene.width) * 4);
    }
    return inside;
}

} // namespace

} // namespace debristest
