// The debris atlas capture and render programs on the real driver: the picture shows through
// where there are no pieces, depth decides front and back, the floor shadow, and the output
// stays valid premultiplied colour whatever piles up or goes wrong.
#include "tests/debris/DebrisHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace debristest;
using fx::debris::kMaterialRowCount;
using fx::debris::MaterialRowName;

namespace {

class DebrisRender : public fxtest::GLTest {};

constexpr int kW = 48, kH = 27; // RenderScene's default output size

RGBA PixelOf(const std::vector<float>& img, int x, int y) {
    const float* p = &img[(size_t(y) * kW + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// A valid premultiplied picture with varied coverage.
RGBA Picture(float u, float v) {
    const float a = 0.3f + 0.7f * u;
    return {a * u, a * v, a * 0.5f, a};
}

// A piece at full life, level, with its own tile.
Piece ShownPiece(float x, float y, float size) {
    Piece p;
    p.x = x;
    p.y = y;
    p.life = 1.0f;
    p.size = size;
    p.seed = 10.0f;
    p.lifeS = 1.0f;
    return p;
}

// Empty string when every pixel is valid premultiplied colour, else the first offender.
std::string Invalid(const std::vector<float>& img) {
    for (size_t k = 0; k < img.size(); k += 4) {
        const float r = img[k], g = img[k + 1], b = img[k + 2], a = img[k + 3];
        const bool ok = std::isfinite(r) && std::isfinite(g) && std::isfinite(b) &&
                        std::isfinite(a) && a >= 0.0f && a <= 1.0f && r >= 0.0f && g >= 0.0f &&
                        b >= 0.0f && r <= a && g <= a && b <= a;
        if (!ok) {
            return "pixel " + std::to_string(k / 4) + ": " + std::to_string(r) + " " +
                   std::to_string(g) + " " + std::to_string(b) + " " + std::to_string(a);
        }
    }
    return {};
}

} // namespace

TEST_F(DebrisRender, WithoutLivePiecesTheEffectPictureShowsUnchanged) {
    State s{};
    // Dead pieces low in the picture: free slots cast no floor shadow either.
    for (int i = 0; i < 8; ++i) {
        s[i] = ShownPiece(0.1f + 0.1f * i, 0.05f, 0.1f);
        s[i].life = 0.0f;
    }
    RenderScene scene;
    scene.fx = Picture;
    const std::vector<float> out = Render(0, s, scene);
    ASSERT_EQ(out.size(), size_t(kW * kH * 4));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const RGBA o = PixelOf(out, x, y);
            const RGBA f = Picture((x + 0.5f) / kW, (y + 0.5f) / kH);
            ASSERT_NEAR(o.r, f.r, 1e-5) << x << "," << y;
            ASSERT_NEAR(o.g, f.g, 1e-5) << x << "," << y;
            ASSERT_NEAR(o.b, f.b, 1e-5) << x << "," << y;
            ASSERT_NEAR(o.a, f.a, 1e-5) << x << "," << y;
        }
    }
}

TEST_F(DebrisRender, DepthDecidesWhetherThePieceShowsOverTheBody) {
    struct Case {
        float z;
        bool opaquePicture;
        bool visible;
    };
    const Case cases[] = {
        {0.0f, true, false},  {-0.04f, true, false}, {0.8f, true, false}, // behind the body
        {-0.06f, true, true}, {-0.5f, true, true},                        // flying at the camera
        {0.0f, false, true},  {0.8f, false, true}, // behind, but the picture is transparent there
    };
    const RGBA blue{0.0f, 0.0f, 0.5f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE("z " + std::to_string(c.z) + (c.opaquePicture ? " over body" : " over air"));
        State s{};
        s[20] = ShownPiece(0.5f, 0.5f, 0.15f);
        s[20].z = c.z;
        RenderScene scene;
        scene.fx = Uniform(c.opaquePicture ? blue : RGBA{});
        scene.atlas = Uniform({1.0f, 0.0f, 0.0f, 1.0f}); // red birth picture
        const std::vector<float> out = Render(Row("Fragment"), s, scene);
        ASSERT_FALSE(out.empty());
        const RGBA o = PixelOf(out, kW / 2, kH / 2);
        if (c.visible) {
            EXPECT_GT(o.r, 0.2f);
            EXPECT_GT(o.a, 0.5f);
        } else {
            EXPECT_EQ(o.r, blue.r);
            EXPECT_EQ(o.g, blue.g);
            EXPECT_EQ(o.b, blue.b);
            EXPECT_EQ(o.a, blue.a);
        }
    }
}

TEST_F(DebrisRender, FloorShadowComesOnlyFromLivePiecesNearTheFloor) {
    struct Case {
        const char* name;
        float life, y;
        bool shadow;
    };
    const Case cases[] = {
        {"live piece near the floor", 1.0f, 0.15f, true},
        {"free slot", 0.0f, 0.15f, false},
        {"live piece too high", 1.0f, 0.3f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s{};
        s[0] = ShownPiece(0.5f, c.y, 0.05f);
        s[0].life = c.life;
        const std::vector<float> out = Render(Row("Solid"), s, RenderScene{});
        ASSERT_FALSE(out.empty());
        const RGBA bottom = PixelOf(out, kW / 2, 0); // uv.y = 0.019
        EXPECT_EQ(bottom.a > 0.01f, c.shadow) << "alpha " << bottom.a;
        EXPECT_EQ(bottom.r + bottom.g + bottom.b, 0.0f) << "a shadow is black";
        // Just above the band the Gaussian would still be about 1e-10: exactly 0 means cut off.
        EXPECT_EQ(PixelOf(out, kW / 2, 2).a, 0.0f) << "no shadow above the bottom 8 %";
    }
}

TEST_F(DebrisRender, OutputIsValidPremultipliedForEveryMaterial) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    auto between = [&](float lo, float hi) { return lo + (hi - lo) * u01(rng); };
    // A busy pile of tumbling, stretched, dying pieces around the middle.
    State busy{};
    for (Piece& p : busy) {
        p = ShownPiece(between(0.3f, 0.7f), between(0.02f, 0.7f), between(0.005f, 0.08f));
        p.vx = between(-3.0f, 3.0f);
        p.vy = between(-3.0f, 3.0f);
        p.life = between(0.02f, 1.0f);
        p.angle = between(-20.0f, 20.0f);
        p.tilt = between(-20.0f, 20.0f);
        p.z = between(-1.1f, 3.0f);
        p.seed = between(0.0f, 97.0f);
    }
    // Every piece on one spot at full life: glow adds up far beyond 1.
    State stacked{};
    for (Piece& p : stacked) p = ShownPiece(0.5f, 0.5f, 0.05f);

    struct Backdrop {
        const char* name;
        Pattern fx;
    };
    const Backdrop backdrops[] = {{"transparent", Uniform({})}, {"varied, up to opaque", Picture}};
    for (int row = 0; row < kMaterialRowCount; ++row) {
        for (const State* s : {&busy, &stacked}) {
            for (const Backdrop& b : backdrops) {
                SCOPED_TRACE(std::string(MaterialRowName(row)) + ", " +
                             (s == &busy ? "busy pile" : "stacked") + ", " + b.name);
                RenderScene scene;
                scene.fx = b.fx;
                scene.atlas = [](float u, float v) { return RGBA{u, v, 0.4f, 1.0f}; };
                scene.ptime = 2.5f;
                const std::vector<float> out = Render(row, *s, scene);
                ASSERT_FALSE(out.empty());
                EXPECT_EQ(Invalid(out), "");
                if (s == &busy && b.name == backdrops[0].name) {
                    float most = 0.0f; // the pile is drawn at all
                    for (size_t k = 3; k < out.size(); k += 4) most = std::max(most, out[k]);
                    EXPECT_GT(most, 0.1f);
                }
            }
        }
    }
}

TEST_F(DebrisRender, StackedLightPiecesShowAsSaturatedGlowInFrontAndBehind) {
    for (float z : {0.0f, -0.5f}) {
        SCOPED_TRACE("z " + std::to_string(z));
        State s{};
        for (Piece& p : s) {
            p = ShownPiece(0.5f, 0.5f, 0.05f);
            p.z = z;
        }
        const std::vector<float> out = Render(Row("Light"), s, RenderScene{});
        ASSERT_FALSE(out.empty());
        const RGBA o = PixelOf(out, kW / 2, kH / 2);
        EXPECT_FLOAT_EQ(o.a, 1.0f); // glow coverage is its largest channel, capped at 1
        EXPECT_FLOAT_EQ(o.r, 1.0f);
        EXPECT_EQ(Invalid(out), "");
    }
}

TEST_F(DebrisRender, NonFiniteValuesNeverReachTheOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Broken pieces on top of a healthy one flying at the camera; the healthy one must show.
    State s{};
    for (int i = 0; i < 6; ++i) {
        s[i] = ShownPiece(0.5f, 0.5f, 0.1f);
        s[i].z = -0.5f;
    }
    s[0].x = nan;
    s[1].size = inf;
    s[2].life = nan;
    s[3].z = -inf;
    s[4].tilt = nan;
    s[5].seed = 11.0f; // healthy, below the broken ones
    const RGBA blue{0.0f, 0.0f, 0.5f, 1.0f};
    RenderScene scene;
    scene.fx = [=](float u, float v) {
        return (u > 0.1f && u < 0.15f && v > 0.45f && v < 0.55f) ? RGBA{nan, 0, 0, 1} : blue;
    };
    scene.atlas = Uniform({1.0f, 0.0f, 0.0f, 1.0f});
    for (int row : {Row("Solid"), Row("Water"), Row("Light")}) {
        SCOPED_TRACE(MaterialRowName(row));
        const std::vector<float> out = Render(row, s, scene);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(Invalid(out), "");
        EXPECT_GT(PixelOf(out, kW / 2, kH / 2).r, 0.2f) << "the healthy piece is drawn";
        const RGBA broken = PixelOf(out, 6, kH / 2); // on the picture's NaN texels
        EXPECT_EQ(broken.a, 0.0f) << "a NaN picture pixel comes out transparent black";
        EXPECT_EQ(broken.r, 0.0f);
    }
}

// The tile lists only skip work: on crafted worst cases the render equals the earlier
// render that tests all 96 pieces at every pixel, bit for bit in 8 bits and within 1e-6
// as floats.
TEST_F(DebrisRender, TileListsGiveThePictureOfTheFullLoop) {
    constexpr int W = 150, H = 86; // tiles of 16 leave partial tiles on both axes
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    auto between = [&](float lo, float hi) { return lo + (hi - lo) * u01(rng); };
    auto randomPiece = [&](float xlo, float xhi, float ylo, float yhi) {
        Piece p = ShownPiece(between(xlo, xhi), between(ylo, yhi), between(0.004f, 0.06f));
        p.vx = between(-2.0f, 2.0f);
        p.vy = between(-2.0f, 2.0f);
        p.life = between(0.0005f, 1.0f);
        p.angle = between(-6.0f, 6.0f);
        p.tilt = between(-6.0f, 6.0f);
        p.z = between(-1.1f, 3.0f);
        p.seed = between(0.0f, 97.0f);
        return p;
    };

    std::vector<std::pair<const char*, State>> states;
    {
        State s{}; // every slot free, with stale positions left behind
        for (int i = 0; i < kPieces; ++i) {
            s[i] = randomPiece(0, 1, 0, 1);
            s[i].life = i % 2 ? 0.0f : -0.5f;
        }
        states.push_back({"no live piece", s});
    }
    {
        State s{};
        s[57] = randomPiece(0.4f, 0.6f, 0.4f, 0.6f);
        states.push_back({"one live piece", s});
    }
    {
        State s{};
        for (Piece& p : s) p = randomPiece(-0.1f, 1.1f, -0.1f, 1.2f);
        states.push_back({"96 live pieces", s});
    }
    {
        // Centres on tile corners and edges (depth 0 projects a piece onto itself), with
        // reaches that end right at a tile border.
        State s{};
        for (int i = 0; i < kPieces; ++i) {
            Piece p = ShownPiece(float((i % 10) * 16) / W, float((i / 10) * 16) / H, 0.0f);
            p.size = (float(8 + i % 5) / H) / 1.7f; // ext = sz0 x 1.7 for a still piece
            p.seed = float(i);
            s[i] = p;
        }
        states.push_back({"pieces on tile corners", s});
    }
    {
        State s{};
        const float edges[][2] = {{0, 0},         {1, 0},        {0, 1},         {1, 1},
                                  {-0.05f, 0.5f}, {1.05f, 0.5f}, {0.5f, -0.05f}, {0.5f, 1.05f},
                                  {0.5f, 0},      {0, 0.5f}};
        for (int i = 0; i < 10; ++i) {
            s[i] = ShownPiece(edges[i][0], edges[i][1], 0.03f + 0.01f * i);
            s[i].z = i % 3 == 0 ? -0.4f : 0.3f;
        }
        states.push_back({"pieces on the picture's edges", s});
    }
    {
        State s{};
        for (int i = 0; i < 12; ++i) {
            s[i] = randomPiece(0.2f, 0.8f, 0.2f, 0.8f);
            s[i].size = between(0.15f, 0.5f);
            s[i].life = 1.0f;
        }
        states.push_back({"large pieces", s});
    }
    {
        // Near the floor: shadows reach across the whole band, also from pieces whose
        // circle is far from the pixel; some too young for a shadow, some just old enough.
        State s{};
        for (int i = 0; i < 40; ++i) {
            s[i] = randomPiece(-0.1f, 1.1f, -0.05f, 0.25f);
            if (i % 5 == 0) s[i].life = 0.0009f;
            if (i % 7 == 0) s[i].life = 0.001f;
        }
        states.push_back({"pieces in the shadow band", s});
    }
    {
        // Digital squares snap to a grid of their own size: centres on cell corners and
        // middles, at every stage of dying (the blob outgrows the square), some fast.
        State s{};
        const float lives[] = {1.0f, 0.6f, 0.5f, 0.45f, 0.3f, 0.19f, 0.1f, 0.02f};
        const float aspect = float(W) / float(H);
        for (int i = 0; i < 48; ++i) {
            const float size = 0.02f + 0.01f * float(i % 4);
            const float k = float(2 + i % 11) + 0.5f * float(i % 2);
            Piece p = ShownPiece(k * size / aspect, float(1 + i % 7) * size, size);
            p.life = lives[i % 8];
            p.z = i % 3 == 0 ? -0.3f : 0.0f;
            p.vx = i % 5 == 0 ? 1.5f : 0.0f;
            p.seed = float(i);
            s[i] = p;
        }
        states.push_back({"digital squares on their grid", s});
    }
    {
        // Small pieces low over the floor: shadows narrow enough to end inside the band.
        State s{};
        for (int i = 0; i < 30; ++i) {
            s[i] = randomPiece(-0.05f, 1.05f, 0.0f, 0.2f);
            s[i].size = between(0.003f, 0.01f);
        }
        states.push_back({"small pieces over the floor", s});
    }
    {
        State s{};
        for (int i = 0; i < 16; ++i) s[i] = randomPiece(0.1f, 0.9f, 0.1f, 0.9f);
        s[0].x = nan;
        s[1].size = inf;
        s[2].life = nan;
        s[3].z = -inf;
        s[4].vx = nan;
        s[5].y = inf;
        s[6].size = nan;
        s[7].z = nan;
        s[8].tilt = nan;
        s[9].vy = -inf;
        states.push_back({"non-finite state", s});
    }

    RenderScene scene;
    scene.width = W;
    scene.height = H;
    scene.fx = Picture;
    scene.atlas = [](float u, float v) { return RGBA{u, v, 0.4f, 1.0f}; };
    // Every material where the pile is densest or broken; elsewhere the ones that stretch
    // the cull circle most (flutter, growth, speed) and the engine's default.
    const std::vector<int> allRows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<int> wideRows = {Row("Leaf Paper"), Row("Gas Fire"), Row("Sparks"),
                                       Row("Digital")};
    for (const auto& [name, s] : states) {
        const std::string n = name;
        const bool every = n == "96 live pieces" || n == "non-finite state";
        // Odd tiles put tile borders between pixel centres of every kind.
        const std::vector<int> tiles = n == "pieces on tile corners" || n == "96 live pieces"
                                           ? std::vector<int>{16, 7}
                                           : std::vector<int>{16};
        for (int row : every ? allRows : wideRows) {
            for (int tile : tiles) {
                SCOPED_TRACE(std::string(name) + ", " + MaterialRowName(row) + ", tiles of " +
                             std::to_string(tile));
                scene.ptime = 1.0f + 0.37f * row;
                const std::vector<float> want = RenderFullLoop(row, s, scene);
                const std::vector<float> got = RenderTiled(row, s, scene, tile);
                ASSERT_EQ(got.size(), want.size());
                int off8 = 0, offFloat = 0;
                float worst = 0.0f;
                for (size_t k = 0; k < got.size(); ++k) {
                    const float d = std::fabs(got[k] - want[k]);
                    worst = std::max(worst, d);
                    offFloat += !(d <= 1e-6f);
                    off8 += std::lround(got[k] * 255.0f) != std::lround(want[k] * 255.0f);
                }
                EXPECT_EQ(off8, 0) << "8-bit components that differ";
                EXPECT_EQ(offFloat, 0) << "float components off by more than 1e-6, worst " << worst;
                // Drawn over the listed tiles only, the picture is the full-screen draw's to
                // the last bit, in a viewport at the origin and in one that starts inside:
                // a pixel's uv depends on its place in the viewport alone.
                for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 3}}) {
                    RenderScene at = scene;
                    at.originX = x;
                    at.originY = y;
                    const std::vector<float> drawn = RenderListedTiles(row, s, at, tile);
                    ASSERT_EQ(drawn.size(), got.size());
                    EXPECT_EQ(std::memcmp(drawn.data(), got.data(), got.size() * sizeof(float)), 0)
                        << "listed tiles differ from the full-screen draw, viewport at " << x
                        << ", " << y;
                }
            }
        }
    }
}

TEST_F(DebrisRender, AtlasCaptureFreezesTheBirthSquareAndKeepsOtherTiles) {
    // The picture encodes its own uv, so each captured texel says where it was read.
    const Pattern fx = [](float u, float v) { return RGBA{u, v, 0.0f, 1.0f}; };
    const Pattern prev = Uniform({0.1f, 0.2f, 0.3f, 0.4f});
    const float aspect = 16.0f / 9.0f;
    State s{};
    s[13] = ShownPiece(0.5f, 0.4f, 0.1f); // tile column 1, row 1
    s[13].spawned = 1.0f;
    s[14] = ShownPiece(0.5f, 0.4f, 0.1f); // alive but born earlier
    const std::vector<float> atlas = Capture(s, fx, 256, 256, prev, aspect);
    ASSERT_EQ(atlas.size(), size_t(384 * 256 * 4));
    auto texel = [&](int x, int y) {
        const float* p = &atlas[(size_t(y) * 384 + x) * 4];
        return RGBA{p[0], p[1], p[2], p[3]};
    };
    for (int ty = 0; ty < 32; ty += 5) {
        for (int tx = 0; tx < 32; tx += 5) {
            const float lx = (tx + 0.5f) / 16.0f - 1.0f, ly = (ty + 0.5f) / 16.0f - 1.0f;
            const RGBA born = texel(32 + tx, 32 + ty);
            EXPECT_NEAR(born.r, 0.5f + lx * 0.1f / aspect, 2e-3) << tx << "," << ty;
            EXPECT_NEAR(born.g, 0.4f + ly * 0.1f, 2e-3) << tx << "," << ty;
            const RGBA kept = texel(64 + tx, 32 + ty);
            EXPECT_FLOAT_EQ(kept.r, 0.1f);
            EXPECT_FLOAT_EQ(kept.a, 0.4f);
        }
    }
}
