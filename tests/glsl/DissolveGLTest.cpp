// The dissolve body on the driver: its pixel font, numbers and segment distance, and the
// whole assembled effect: it links, keeps transparent input transparent, returns the input
// at Mix 0 and gives valid premultiplied output for any parameter values.
#include "tests/glsl/GLSLEvaluator.h"
#include "effects/PixelUnravel.h"

#include <cmath>
#include <random>

using namespace fxtest::shaders;

namespace {

class DissolveGLTest : public fxtest::GLTest {};

// The 5 x 7 font as pixels, top row first: A-Z, 0-9, blank, - ! . ? : / % + and the degree
// ring.
const char* const kFont[46][7] = {
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}, // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}, // C
    {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}, // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}, // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}, // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}, // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}, // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}, // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}, // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}, // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}, // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}, // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}, // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}, // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}, // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."}, // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}, // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}, // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}, // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}, // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}, // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}, // Z
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}, // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}, // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}, // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}, // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}, // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}, // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}, // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}, // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}, // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}, // 9
    {".....", ".....", ".....", ".....", ".....", ".....", "....."}, // blank
    {".....", ".....", ".....", "#####", ".....", ".....", "....."}, // minus
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}, // exclamation mark
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}, // full stop
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}, // question mark
    {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}, // colon
    {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."}, // slash
    {"##..#", "##.#.", "...#.", "..#..", ".#...", ".#.##", "#..##"}, // percent
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}, // plus
    {".##..", "#..#.", "#..#.", ".##..", ".....", ".....", "....."}, // degree ring
};

// Glyph pixel at font column `col` (0 = left) and row `row` (0 = bottom) of a 6 x 8 cell,
// whose right column and bottom row are spacing.
bool FontPixel(int glyph, int col, int row) {
    if (col > 4 || row < 1) return false;
    return kFont[glyph][7 - row][col] == '#';
}

TEST_F(DissolveGLTest, GlyphsMatchTheFontTable) {
    // One 6 x 8 cell per glyph, sampled at the font pixels' centres.
    Evaluator ev(DissolveFunctions() + R"(void main() {
        ivec2 px = ivec2(gl_FragCoord.xy);
        vec2 lp = (vec2(px.x % 6, px.y) + 0.5) / vec2(6.0, 8.0);
        fragColor = vec4(glyph57(lp, px.x / 6));
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    const int w = 46 * 6, h = 8;
    const auto px = ev.Grid(w, h);
    for (int g = 0; g < 46; ++g) {
        std::string got, want;
        for (int row = h - 1; row >= 0; --row) {
            for (int col = 0; col < 6; ++col) {
                got += px[(size_t(row) * w + g * 6 + col) * 4] > 0.5f ? '#' : '.';
                want += FontPixel(g, col, row) ? '#' : '.';
            }
            got += '\n';
            want += '\n';
        }
        EXPECT_EQ(got, want) << "glyph " << g;
    }
}

TEST_F(DissolveGLTest, GlyphsAreEmptyOutsideTheirCell) {
    Evaluator ev(DissolveFunctions() +
                 "void main() { vec4 x = arg(0); fragColor = vec4(glyph57(x.xy, int(x.z))); }");
    ASSERT_TRUE(ev.ok()) << ev.log();
    // Glyph 7 (H) fills its middle row across all five columns; "." fills the two lowest
    // rows in columns 1 and 2.
    const struct {
        const char* what;
        V4 in;
        float want;
    } table[] = {
        {"H, middle row, left", {0.05f, 4.5f / 8, 7, 0}, 1},
        {"H, middle row, just left of the cell", {-0.01f, 4.5f / 8, 7, 0}, 0},
        {"H, middle row, at the right border", {1.0f, 4.5f / 8, 7, 0}, 0},
        {"H, spacing column", {5.5f / 6, 4.5f / 8, 7, 0}, 0},
        {"H, top row, at the top border", {0.05f, 1.0f, 7, 0}, 0},
        {"H, spacing row", {0.05f, 0.5f / 8, 7, 0}, 0},
        {"full stop, lowest row, column 1", {1.5f / 6, 1.5f / 8, 39, 0}, 1},
        {"full stop, second row, column 2", {2.5f / 6, 2.5f / 8, 39, 0}, 1},
        {"full stop, third row", {1.5f / 6, 3.5f / 8, 39, 0}, 0},
        {"blank", {0.5f, 0.5f, 36, 0}, 0},
    };
    std::vector<std::vector<V4>> cases;
    for (const auto& row : table) cases.push_back({row.in});
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(out[i][0], table[i].want) << table[i].what;
}

TEST_F(DissolveGLTest, NumbersReadTwoDigitsPointZeroDegreesC) {
    // Eight character cells from one left of the text to one right of it, and one font row
    // below and above it, per number; the text starts at org with character height h.
    Evaluator ev(DissolveFunctions() + R"(void main() {
        ivec2 px = ivec2(gl_FragCoord.xy);
        int band = px.y / 10;
        vec2 q = vec2((float(px.x) + 0.5) / 6.0 - 1.0, (float(px.y - band * 10) - 0.5) / 8.0);
        vec2 org = vec2(0.3, -0.2);
        float h = 0.014;
        float v = band == 0 ? 12345.0 : 7.0;
        fragColor = vec4(numC(org + q * vec2(0.75 * h, h), org, h, v));
    })");
    ASSERT_TRUE(ev.ok()) << ev.log();
    const int w = 8 * 6, h = 20;
    const auto px = ev.Grid(w, h);
    const struct {
        const char* reading;
        int glyphs[6];
    } numbers[] = {{"45.0 degrees C", {30, 31, 39, 26, 45, 2}},
                   {"07.0 degrees C", {26, 33, 39, 26, 45, 2}}};
    for (int band = 0; band < 2; ++band) {
        std::string got, want;
        for (int y = 9; y >= 0; --y) {
            for (int x = 0; x < w; ++x) {
                got += px[(size_t(band * 10 + y) * w + x) * 4] > 0.5f ? '#' : '.';
                const int cell = x / 6 - 1, row = y - 1;
                const bool inside = cell >= 0 && cell <= 5 && row >= 0 && row <= 7;
                want += inside && FontPixel(numbers[band].glyphs[cell], x % 6, row) ? '#' : '.';
            }
            got += '\n';
            want += '\n';
        }
        EXPECT_EQ(got, want) << numbers[band].reading;
    }
}

TEST_F(DissolveGLTest, SegmentDistanceCoversEndsMiddleAndAPoint) {
    Evaluator ev(
        DissolveFunctions() +
        "void main() { vec4 s = arg(1); fragColor = vec4(sdSeg(arg(0).xy, s.xy, s.zw)); }");
    ASSERT_TRUE(ev.ok()) << ev.log();
    const struct {
        const char* what;
        V4 p, seg;
        float want;
    } table[] = {
        {"beside the middle", {1, 2, 0, 0}, {0, 0, 2, 0}, 2},
        {"on the segment", {1.5f, 0, 0, 0}, {0, 0, 2, 0}, 0},
        {"beyond the end", {5, 4, 0, 0}, {0, 0, 2, 0}, 5},
        {"before the start", {-3, 0, 0, 0}, {0, 0, 2, 0}, 3},
        {"a point segment", {3, 4, 0, 0}, {0, 0, 0, 0}, 5},
        {"a point segment elsewhere", {0.5f, 0.5f, 0, 0}, {0.2f, 0.1f, 0.2f, 0.1f}, 0.5f},
        {"at the point itself", {0.2f, 0.1f, 0, 0}, {0.2f, 0.1f, 0.2f, 0.1f}, 0},
    };
    std::vector<std::vector<V4>> cases;
    for (const auto& row : table) cases.push_back({row.p, row.seg});
    const auto out = ev.Cases(cases);
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_NEAR(out[i][0], table[i].want, 1e-5f) << table[i].what;
}

TEST_F(DissolveGLTest, AssembledEffectLinksAndTwoMainsDoNot) {
    Evaluator effect = Evaluator::FromProgram(DissolveProgram());
    EXPECT_TRUE(effect.ok()) << effect.log();
    // A main that is not converted clashes with the engine's main.
    const char* const twoMains[] = {
        "void main( ) { fragColor = vec4(1.0); }",
        "void main(void) { fragColor = vec4(1.0); }",
        "// void main() is only mentioned here\nvoid main() { fragColor = vec4(1.0); }",
    };
    for (const char* body : twoMains) EXPECT_FALSE(Evaluator(body).ok()) << body;
}

// The dissolve effect over a small picture, with the engine's fields bound at rest and its
// cell data drawn by its pre pass program from the same values.
class DissolveEffectGLTest : public fxtest::GLTest {
protected:
    static constexpr int kW = 32, kH = 24;
    void SetUp() override {
        fxtest::GLTest::SetUp();
        effect_ = std::make_unique<Evaluator>(Evaluator::FromProgram(DissolveProgram()));
        ASSERT_TRUE(effect_->ok()) << effect_->log();
        cells_ = std::make_unique<Evaluator>(Evaluator::FromProgram(DissolveCellProgram()));
        ASSERT_TRUE(cells_->ok()) << cells_->log();
        zero_ = Solid(8, 6, {0, 0, 0, 0});
        mask_ = Solid(8, 6, {1, 1, 1, 0.5f});
        for (Evaluator* e : {effect_.get(), cells_.get()}) {
            for (int unit : {kMask, kMotion, kPhys, kReveal, kInertia}) e->Bind(unit, zero_);
            e->Bind(kMask, mask_);
            e->Set("resolution", kW, kH);
            e->Set("fieldTexel", 1.0f / 8, 1.0f / 6);
            e->Set("time", 1.25f);
        }
    }
    void TearDown() override {
        effect_.reset();
        cells_.reset();
        glDeleteTextures(1, &cellTex_);
        glDeleteTextures(1, &zero_);
        glDeleteTextures(1, &mask_);
        glDeleteTextures(1, &input_);
    }
    // A picture: a horizontal colour ramp, opaque in the middle, fading to clear at the
    // left edge, fully clear in the right quarter; premultiplied.
    std::vector<float> UsePicture() {
        std::vector<float> pm;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float t = (x + 0.5f) / kW;
                const float a = x >= kW * 3 / 4 ? 0.0f : std::min(1.0f, t * 4);
                pm.insert(pm.end(), {t * a, (1 - t) * a, 0.5f * a, a});
            }
        UseInput(pm);
        return pm;
    }
    void UseInput(const std::vector<float>& pm) {
        glDeleteTextures(1, &input_);
        input_ = fxtest::MakeTexture(kW, kH, pm);
        effect_->Bind(kInput, input_);
        cells_->Bind(kInput, input_);
    }
    // A parameter or frame value, on both programs.
    void Set(const char* name, float v) {
        effect_->Set(name, v);
        cells_->Set(name, v);
    }
    // The cell data first, as the engine's pre pass draws it, then the effect.
    std::vector<float> Draw() {
        const fx::Size cells = VELA_PixelUnravel::CellTargetSize({kW, kH});
        glDeleteTextures(1, &cellTex_);
        cellTex_ =
            fxtest::MakeTexture(cells.width, cells.height, cells_->Grid(cells.width, cells.height));
        effect_->Bind(kPre, cellTex_);
        effect_->Set("fxMemory", 0.0f, 1.0f, 0.0f);
        effect_->Set("preTexel", 1.0f / float(cells.width), 1.0f / float(cells.height));
        return effect_->Grid(kW, kH);
    }

    std::unique_ptr<Evaluator> effect_, cells_;
    GLuint zero_ = 0, mask_ = 0, input_ = 0, cellTex_ = 0;
};

void ExpectValidPremultiplied(const std::vector<float>& px, const std::string& what) {
    int bad = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        const float a = px[i + 3];
        bool ok = std::isfinite(a) && a >= 0 && a <= 1;
        for (int k = 0; k < 3; ++k)
            ok = ok && std::isfinite(px[i + k]) && px[i + k] >= 0 && px[i + k] <= a;
        if (!ok && bad++ < 3)
            ADD_FAILURE() << what << ": pixel " << i / 4 << " = (" << px[i] << ", " << px[i + 1]
                          << ", " << px[i + 2] << ", " << a << ")";
    }
    EXPECT_EQ(bad, 0) << what;
}

TEST_F(DissolveEffectGLTest, MixAtZeroReturnsTheInput) {
    const auto pm = UsePicture();
    Set("Mix", 0);
    Set("Dissolve", 0);
    const auto px = Draw();
    for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(px[i], pm[i], 1e-5f) << "texel " << i / 4;
}

TEST_F(DissolveEffectGLTest, TransparentInputStaysTransparentForAnySetting) {
    UseInput(std::vector<float>(size_t(kW) * kH * 4, 0.0f));
    const struct {
        const char* what;
        float dissolve, dots, numbers, lines, volume;
    } table[] = {{"defaults", 0.74f, 0.8f, 0.5f, 0.5f, 0},
                 {"all data", 0, 1, 1, 1, 0},
                 {"all data, lit", 0, 1, 1, 1, 1},
                 {"no data", 1, 1, 1, 1, 0}};
    for (const auto& row : table) {
        Set("Dissolve", row.dissolve);
        Set("Dots", row.dots);
        Set("Numbers", row.numbers);
        Set("Lines", row.lines);
        Set("Volume_3D", row.volume);
        const auto px = Draw();
        float most = 0;
        for (float v : px) most = std::max(most, std::fabs(v));
        EXPECT_EQ(most, 0.0f) << row.what;
    }
}

TEST_F(DissolveEffectGLTest, DissolveSweepsFromPictureToData) {
    const auto pm = UsePicture();
    // At 1 the front almost never reaches the threshold: the picture stays.
    Set("Dissolve", 1);
    const auto kept = Draw();
    int same = 0;
    for (size_t i = 0; i < kept.size(); i += 4) {
        bool eq = true;
        for (int k = 0; k < 4; ++k) eq = eq && std::fabs(kept[i + k] - pm[i + k]) < 1e-4f;
        same += eq;
    }
    EXPECT_GT(same, kW * kH * 9 / 10);
    // At 0 with no data elements the picture fades to clear, save the fringe.
    Set("Dissolve", 0);
    Set("Dots", 0);
    Set("Numbers", 0);
    Set("Lines", 0);
    const auto gone = Draw();
    int clear = 0;
    for (size_t i = 0; i < gone.size(); i += 4) clear += gone[i + 3] < 1e-3f;
    EXPECT_GT(clear, kW * kH * 9 / 10);
    // With dots, opaque cells turn into the pale data colour.
    Set("Dots", 1);
    Set("Tint", 0);
    const auto dots = Draw();
    int grey = 0;
    for (size_t i = 0; i < dots.size(); i += 4)
        grey += dots[i + 3] > 0.5f && std::fabs(dots[i] / dots[i + 3] - 0.9f) < 1e-3f &&
                std::fabs(dots[i + 1] / dots[i + 3] - 0.9f) < 1e-3f;
    EXPECT_GT(grey, 20);
}

TEST_F(DissolveEffectGLTest, OutputIsValidPremultipliedForAnyParameterValues) {
    UsePicture();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wild(-20.0f, 20.0f);
    for (int round = 0; round < 6; ++round) {
        for (const auto& p : kParams) Set(p.name, wild(rng));
        // Studio lighting on in every other round: the wrapper guards its result too.
        Set("Studio_3D", round % 2 ? std::fabs(wild(rng)) : 0.0f);
        Set("time", round * 1234.5f);
        ExpectValidPremultiplied(Draw(), "round " + std::to_string(round));
    }
}

} // namespace
