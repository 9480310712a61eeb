#include "tests/debris/DebrisHarness.h"

#include "DebrisGLSL.h"
#include "debris/Debris.h"
#include "debris/MaterialUniforms.h"
#include "debris/QuadUvMap.h"
#include "gpu/Pass.h"
#include "ReferenceGLSL.h"

#include <cstring>
#include <memory>
#include <string>

namespace debristest {

namespace {

using fx::debris::Material;
using fx::debris::MaterialField;
using fx::debris::MaterialFields;
using fx::debris::MaterialRow;

static_assert(sizeof(Piece) == 16 * sizeof(float), "Piece is four stages of four floats");

// Built by the plugin's own pass compile, once per process; the test context lives as long
// as the process, so the programs are never released.
ffglex::FFGLShader& Program(const char* fs) {
    auto* shader = new ffglex::FFGLShader;
    if (!fx::CompilePass(*shader, fs)) ADD_FAILURE() << "debris program failed to build";
    return *shader;
}

ffglex::FFGLShader& SimShader() {
    static ffglex::FFGLShader& p = Program(glsl::debris_sim_fs);
    return p;
}
ffglex::FFGLShader& AtlasShader() {
    static ffglex::FFGLShader& p = Program(glsl::debris_atlas_fs);
    return p;
}
// The plugin's render program for a shape, built on first use.
ffglex::FFGLShader& RenderShader(int shape) {
    static ffglex::FFGLShader* programs[fx::debris::kRenderShapes] = {};
    const int k = fx::debris::RenderShapeProgram(shape);
    if (!programs[k]) {
        programs[k] = new ffglex::FFGLShader;
        if (!fx::debris::CompileRender(*programs[k], k))
            ADD_FAILURE() << "debris render program failed to build";
    }
    return *programs[k];
}
ffglex::FFGLShader& PlainShader() {
    static ffglex::FFGLShader* program = nullptr;
    if (!program) {
        program = new ffglex::FFGLShader;
        if (!fx::debris::CompilePlain(*program))
            ADD_FAILURE() << "debris plain program failed to build";
    }
    return *program;
}
// The plugin's quad and uv map, kept for the process like the programs.
const ffglex::FFGLScreenQuad& Quad() {
    static ffglex::FFGLScreenQuad* quad = nullptr;
    if (!quad) {
        quad = new ffglex::FFGLScreenQuad;
        if (!quad->Initialise()) ADD_FAILURE() << "no quad";
    }
    return *quad;
}
fx::debris::QuadUvMap& UvMap() {
    static fx::debris::QuadUvMap* map = nullptr;
    if (!map) {
        map = new fx::debris::QuadUvMap;
        if (!map->Compile()) ADD_FAILURE() << "uv map program failed to build";
    }
    return *map;
}
GLuint SimProgram() {
    return SimShader().GetGLID();
}
GLuint AtlasProgram() {
    return AtlasShader().GetGLID();
}
ffglex::FFGLShader& FullLoopShader() {
    static ffglex::FFGLShader& p = Program(glsl::debris_render_full_loop_fs);
    return p;
}
GLuint BoundsProgram() {
    static ffglex::FFGLShader& p = Program(glsl::debris_bounds_fs);
    return p.GetGLID();
}
GLuint TilesProgram() {
    static ffglex::FFGLShader& p = Program(glsl::debris_tiles_fs);
    return p.GetGLID();
}

// Tile edge in pixels, as the engine picks it for an output of this height.
int TilePixels(int height) {
    return height <= 1200 ? 16 : height <= 2400 ? 32 : 64;
}

void SetF(GLuint program, const char* name, float v) {
    glUniform1f(glGetUniformLocation(program, name), v);
}

void BindUnit(GLuint program, const char* sampler, int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(program, sampler), unit);
}

void UnbindUnits(int count) {
    for (int unit = count - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// The row's values through the plugin's own upload; every value the program is meant to read
// must be an active uniform. A program built for one shape reads only that shape's values:
// the generic full loop checks them all.
void SetMaterial(ffglex::FFGLShader& program, const Material& m, unsigned use, float collide,
                 bool shapeBuiltIn = false) {
    fx::debris::MaterialUniforms uniforms;
    uniforms.LookUp(program);
    for (size_t i = 0; i < MaterialFields().size(); ++i) {
        if (!shapeBuiltIn && (MaterialFields()[i].usedBy & use)) {
            EXPECT_NE(uniforms.at[i], -1) << "program lacks uniform " << MaterialFields()[i].name;
        }
    }
    fx::debris::UploadMaterial(uniforms, m, collide);
}

std::vector<float> StageTexels(const State& s, int stage) {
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
    for (int row = 0; row < fx::debris::kMaterialRowCount; ++row) {
        if (std::strcmp(fx::debris::MaterialRowName(row), materialName) == 0) return row;
    }
    ADD_FAILURE() << "no material " << materialName;
    return 0;
}

Sim::Sim(int materialRow, const SimScene& scene) : material_(MaterialRow(materialRow)) {
    constexpr int kField = 32; // field textures are coarse; linear filtering fills in
    fx_ = PatternTexture(kField, kField, scene.fx);
    phys_ = PatternTexture(kField, kField, scene.phys);
    field_ = PatternTexture(kField, kField, scene.field);
    motion_ = PatternTexture(kField, kField, scene.motion);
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
    const GLuint p = SimProgram();
    ASSERT_NE(p, 0u);
    glUseProgram(p);
    auto& cur = stages_[current_];
    BindUnit(p, "fxTex", 0, fx_);
    BindUnit(p, "s0Tex", 1, cur[0]->tex);
    BindUnit(p, "s1Tex", 2, cur[1]->tex);
    BindUnit(p, "s2Tex", 3, cur[2]->tex);
    BindUnit(p, "physTex", 4, phys_);
    BindUnit(p, "fieldTex", 5, field_);
    BindUnit(p, "motionTex", 6, motion_);
    BindUnit(p, "s3Tex", 7, cur[3]->tex);
    SetF(p, "dt", u.dt);
    SetF(p, "amount", u.amount);
    SetF(p, "inertia", u.inertia);
    SetF(p, "seed", u.seed);
    SetF(p, "aspect", u.aspect);
    SetF(p, "useMotion", u.useMotion);
    SetF(p, "mFloor", u.ground);
    SetMaterial(SimShader(), material_, fx::debris::kUsedBySim, u.collide);
    for (int st = 0; st < 4; ++st) {
        SetF(p, "stage", float(st));
        fxtest::DrawQuad(*stages_[current_ ^ 1][st]);
    }
    UnbindUnits(8);
    glUseProgram(0);
    current_ ^= 1;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

std::vector<float> Capture(const State& justWritten, const Pattern& fx, int fxW, int fxH,
                           const Pattern& prevAtlas, float aspect) {
    const GLuint p = AtlasProgram();
    if (!p) return {};
    StageTextures stages(justWritten);
    const GLuint fxTex = PatternTexture(fxW, fxH, fx);
    const GLuint prev = PatternTexture(384, 256, prevAtlas);
    fxtest::Target atlas(384, 256);
    glUseProgram(p);
    BindUnit(p, "fxTex", 0, fxTex);
    BindUnit(p, "prevAtlas", 1, prev);
    BindUnit(p, "s0Tex", 2, stages.tex[0]);
    BindUnit(p, "s2Tex", 3, stages.tex[2]);
    SetF(p, "aspect", aspect);
    fxtest::DrawQuad(atlas);
    UnbindUnits(4);
    glUseProgram(0);
    const GLuint textures[] = {fxTex, prev};
    glDeleteTextures(2, textures);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return atlas.ReadFloats();
}

namespace {

// The live list and the tile lists for `s`, as the engine makes them before the render.
struct TileLists {
    std::unique_ptr<fxtest::Target> live, grid;
    GLuint texture = 0;
    int tile = 16, width = 0, height = 0;

    TileLists(const StageTextures& stages, int materialRow, const RenderScene& scene, int tilePx)
        : tile(tilePx) {
        const Material m = MaterialRow(materialRow);
        const float aspect = float(scene.width) / float(scene.height);
        live = std::make_unique<fxtest::Target>(kPieces, 3);
        const GLuint b = BoundsProgram();
        glUseProgram(b);
        for (int st = 0; st < 4; ++st) {
            const char* names[] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
            BindUnit(b, names[st], st, stages.tex[st]);
        }
        SetF(b, "lastDt", scene.lastDt);
        SetF(b, "aspect", aspect);
        SetF(b, "mStretch", m.mStretch);
        SetF(b, "mExpand", m.mExpand);
        SetF(b, "mFlutA", m.mFlutA);
        SetF(b, "mQuant", m.mQuant);
        glUniform1i(glGetUniformLocation(b, "mShape"), m.mShape);
        fxtest::DrawQuad(*live);
        UnbindUnits(4);

        width = (scene.width + tile - 1) / tile;
        height = (scene.height + tile - 1) / tile;
        // A float target whose texture is made over as unsigned integers, as the engine's.
        grid = std::make_unique<fxtest::Target>(width, height);
        glBindTexture(GL_TEXTURE_2D, grid->tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, width, height, 0, GL_RGBA_INTEGER,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        texture = grid->tex;
        const GLuint t = TilesProgram();
        glUseProgram(t);
        BindUnit(t, "boundsTex", 0, live->tex);
        glUniform2f(glGetUniformLocation(t, "tileUV"), float(tile) / scene.width,
                    float(tile) / scene.height);
        glUniform2f(glGetUniformLocation(t, "pixelUV"), 1.0f / scene.width, 1.0f / scene.height);
        SetF(t, "aspect", aspect);
        fxtest::DrawQuad(*grid);
        UnbindUnits(1);
        glUseProgram(0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
};

enum class Draw { kFullScreen, kListedTiles };

std::vector<float> RenderWith(ffglex::FFGLShader& shader, const TileLists* lists, int materialRow,
                              const State& s, const RenderScene& scene, Draw draw);

} // namespace

std::vector<float> Render(int materialRow, const State& s, const RenderScene& scene) {
    return RenderTiled(materialRow, s, scene, TilePixels(scene.height));
}

std::vector<float> RenderTiled(int materialRow, const State& s, const RenderScene& scene,
                               int tilePixels) {
    ffglex::FFGLShader& render = RenderShader(MaterialRow(materialRow).mShape);
    if (!render.GetGLID() || !BoundsProgram() || !TilesProgram()) return {};
    StageTextures stages(s);
    TileLists lists(stages, materialRow, scene, tilePixels);
    return RenderWith(render, &lists, materialRow, s, scene, Draw::kFullScreen);
}

std::vector<float> RenderListedTiles(int materialRow, const State& s, const RenderScene& scene,
                                     int tilePixels) {
    ffglex::FFGLShader& render = RenderShader(MaterialRow(materialRow).mShape);
    if (!render.GetGLID() || !PlainShader().GetGLID() || !BoundsProgram() || !TilesProgram())
        return {};
    StageTextures stages(s);
    TileLists lists(stages, materialRow, scene, tilePixels);
    return RenderWith(render, &lists, materialRow, s, scene, Draw::kListedTiles);
}

std::vector<float> RenderFullLoop(int materialRow, const State& s, const RenderScene& scene) {
    if (!FullLoopShader().GetGLID()) return {};
    return RenderWith(FullLoopShader(), nullptr, materialRow, s, scene, Draw::kFullScreen);
}

namespace {

std::vector<float> RenderWith(ffglex::FFGLShader& shader, const TileLists* lists, int materialRow,
                              const State& s, const RenderScene& scene, Draw draw) {
    const GLuint p = shader.GetGLID();
    StageTextures stages(s);
    // Same size as the output, so every pixel reads its own texel of the picture.
    const GLuint fxTex = PatternTexture(scene.width, scene.height, scene.fx);
    const GLuint atlasTex = PatternTexture(384, 256, scene.atlas);
    // The viewport may start inside a larger target, as a host's may.
    fxtest::Target out(scene.originX + scene.width, scene.originY + scene.height);
    const int viewport[4] = {scene.originX, scene.originY, scene.width, scene.height};
    const bool tiled = draw == Draw::kListedTiles;
    if (tiled && !UvMap().Prepare(viewport, Quad())) ADD_FAILURE() << "no uv map";
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (tiled) {
        const GLuint plain = PlainShader().GetGLID();
        glUseProgram(plain);
        BindUnit(plain, "fxTex", 0, fxTex);
        Quad().Draw();
    }
    glUseProgram(p);
    BindUnit(p, "fxTex", 0, fxTex);
    BindUnit(p, "atlasTex", 1, atlasTex);
    for (int st = 0; st < 4; ++st) {
        const char* names[] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
        BindUnit(p, names[st], 2 + st, stages.tex[st]);
    }
    SetF(p, "lastDt", scene.lastDt);
    SetF(p, "aspect", float(scene.width) / float(scene.height));
    SetF(p, "ptime", scene.ptime);
    SetMaterial(shader, MaterialRow(materialRow), fx::debris::kUsedByRender, 1.0f,
                /*shapeBuiltIn=*/lists != nullptr);
    if (lists) {
        glActiveTexture(GL_TEXTURE6);
        glBindTexture(GL_TEXTURE_2D, lists->texture);
        glUniform1i(glGetUniformLocation(p, "tileTex"), 6);
        BindUnit(p, "boundsTex", 7, lists->live->tex);
        glUniform2f(glGetUniformLocation(p, "tileScale"), float(scene.width) / lists->tile,
                    float(scene.height) / lists->tile);
        glUniform2i(glGetUniformLocation(p, "tileMax"), lists->width - 1, lists->height - 1);
        glUniform1i(glGetUniformLocation(p, "tiled"), tiled ? 1 : 0);
        BindUnit(p, "uvMap", 8, tiled ? UvMap().Texture() : 0);
    }
    if (tiled) {
        glUniform2i(glGetUniformLocation(p, "tileCount"), lists->width, lists->height);
        SetF(p, "tilePixels", float(lists->tile));
        glUniform2f(glGetUniformLocation(p, "viewportSize"), float(scene.width),
                    float(scene.height));
        Quad().DrawInstanced(lists->width * lists->height);
    } else {
        Quad().Draw();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    UnbindUnits(9);
    glUseProgram(0);
    const GLuint textures[] = {fxTex, atlasTex};
    glDeleteTextures(2, textures);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The viewport's pixels only.
    const std::vector<float> all = out.ReadFloats();
    std::vector<float> inside;
    inside.reserve(size_t(scene.width) * scene.height * 4);
    for (int y = 0; y < scene.height; ++y) {
        const size_t row = (size_t(scene.originY + y) * out.width + scene.originX) * 4;
        inside.insert(inside.end(), all.begin() + row, all.begin() + row + size_t(scene.width) * 4);
    }
    return inside;
}

} // namespace

} // namespace debristest
