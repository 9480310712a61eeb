// The debris simulation program on the real driver: spawning from moving outlines, drips,
// the spawn gate, contacts with body, floor and walls, depth range and death margins.
#include "tests/debris/DebrisHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

using namespace debristest;
using fx::debris::kMaterialRowCount;
using fx::debris::MaterialRowAt;
using fx::debris::MaterialRowName;

namespace {

// Empty fixture, so every test below takes its GL context and driver setup from fxtest::GLTest
// alone.
class DebrisSim : public fxtest::GLTest {};

// Seed of the n-th debris frame, as the engine sends it.
float FrameSeed(unsigned n) {
    // The frame count wraps at 9973, so seeds stay between 1.0 and about 6164. For example, frame
    // 1 gives 1.61803 and frame 2 gives 2.23606, so each test frame gets a different nonzero seed.
    return float(n % 9973u) * 0.61803f + 1.0f;
}

// Which way a straight outline through the middle of the picture faces (its outward normal).
enum class Facing { kDown, kUp, kSide };

// Mask field of a body filling one side of a straight outline through (0.5, 0.5); the large
// blur b is 0.5 on the outline and rises into the body.
Pattern OutlineField(Facing facing, float edgeY = 0.5f) {
    return [=](float u, float v) {
        // The signed depth into the body is positive on the body side of the outline. For kDown
        // the body lies where v > edgeY, for kUp where v < edgeY, and for kSide where u < 0.5.
        const float depth = facing == Facing::kDown ? v - edgeY
                            : facing == Facing::kUp ? edgeY - v
                                                    : 0.5f - u; // body on the left
        // The blur ramps over a quarter of the picture on each side of the outline. Depth 0.1
        // gives 0.7, depth -0.1 gives 0.3, and any depth beyond ±0.25 is clamped to 1 or 0.
        const float b = std::clamp(0.5f + depth * 2.0f, 0.0f, 1.0f);
        // Red is the hard inside/outside mask, green and blue both carry the blur, and alpha is
        // fixed at 0.5.
        return RGBA{depth > 0.0f ? 1.0f : 0.0f, b, b, 0.5f};
    };
}

// Within the band where the outline test passes (edge >= 0.35), with slack for filtering.
bool NearOutline(const Piece& p, Facing facing) {
    // Only the coordinate that crosses the outline is checked: x for a sideways outline, y
    // otherwise. A piece may sit up to 0.17 from the middle line.
    return std::abs((facing == Facing::kSide ? p.x : p.y) - 0.5f) <= 0.17f;
}

// Only the field is set, so phys and every other input keep their SimScene defaults.
SimScene StillBody(Facing facing) {
    SimScene s;
    s.field = OutlineField(facing);
    return s;
}

SimScene MovingBody(float vx = 0.5f, float vy = 0.3f) {
    SimScene s;
    s.field = OutlineField(Facing::kUp);
    // The first two channels of phys carry the body's velocity in uv per second, as the "body too
    // slow" case reads it.
    s.phys = Uniform({vx, vy, 0, 0});
    return s;
}

// Counts the pieces in every slot of the state that satisfy pred, free slots included.
int Count(const State& s, bool (*pred)(const Piece&)) {
    return int(std::count_if(s.begin(), s.end(), pred));
}
// A free slot is one with life at or below zero.
bool Alive(const Piece& p) {
    return p.life > 0.0f;
}
// spawned is a flag that is set only on the step a piece is born; the next step clears it to 0.
bool Newborn(const Piece& p) {
    return p.spawned > 0.5f;
}

// The piece is read as its first 16 floats, and any NaN or infinity among them fails the check.
bool Finite(const Piece& p) {
    float f[16];
    std::memcpy(f, &p, sizeof f);
    return std::all_of(std::begin(f), std::end(f), [](float v) { return std::isfinite(v); });
}

// A live piece in mid-life, still and level.
Piece LivePiece(float x, float y) {
    // Life 0.5 keeps the piece clear of the newborn-only rules that use life near 1. lifeS 1 makes
    // aging depend on the material's mLife alone.
    Piece p;
    p.x = x;
    p.y = y;
    p.life = 0.5f;
    p.size = 0.02f;
    p.lifeS = 1.0f;
    return p;
}

} // namespace

// Runs every material row against each of the three outline directions with no body motion, and
// looks only at pieces born in the first three frames.
TEST_F(DebrisSim, StillBodyShedsOnlyDripsFromDownFacingOutline) {
    struct Outline {
        Facing facing;
        const char* name;
    };
    const Outline outlines[] = {{Facing::kDown, "faces down"},
                                {Facing::kUp, "faces up"},
                                {Facing::kSide, "faces sideways"}};
    for (int row = 0; row < kMaterialRowCount; ++row) {
        for (const Outline& outline : outlines) {
            SCOPED_TRACE(std::string(MaterialRowName(row)) + ", outline " + outline.name);
            // By the material table, only Water and Viscous have mDrip > 0, so these two rows on a
            // down-facing outline are the only cases expected to shed.
            const bool drips = MaterialRowAt(row).mDrip > 0.0f && outline.facing == Facing::kDown;
            Sim sim(row, StillBody(outline.facing));
            sim.u.amount = 1.0f;
            int born = 0;
            for (unsigned frame = 1; frame <= 3; ++frame) {
                sim.u.seed = FrameSeed(frame);
                sim.Step();
                const State s = sim.Get();
                for (const Piece& p : s) {
                    if (!Newborn(p)) continue;
                    ++born;
                    EXPECT_EQ(p.vx, 0.0f);
                    // A drip starts with no sideways or depth speed, just a slow fall of 0.05 per
                    // second.
                    EXPECT_FLOAT_EQ(p.vy, -0.05f);
                    EXPECT_EQ(p.vz, 0.0f);
                    EXPECT_TRUE(NearOutline(p, outline.facing)) << p.x << ", " << p.y;
                }
                // Every case that does not drip must leave the whole state empty. Each free slot
                // must also still read lifeS 1, so the spawn pass wrote nothing into it.
                if (!drips) {
                    EXPECT_EQ(Count(s, Alive), 0) << "frame " << frame;
                    for (const Piece& p : s)
                        ASSERT_EQ(p.lifeS, 1.0f) << "a free slot reads lifeS 1";
                }
            }
            // Births are random per seed, so drip cases require only at least one birth over the
            // three frames, not an exact count.
            if (drips) {
                EXPECT_GT(born, 0);
            }
        }
    }
}

TEST_F(DebrisSim, MovingOutlineShedsPiecesWithBirthValuesOfTheMaterial) {
    for (int row = 0; row < kMaterialRowCount; ++row) {
        SCOPED_TRACE(MaterialRowName(row));
        const auto& m = MaterialRowAt(row);
        Sim sim(row, MovingBody());
        State s{};
        // Stops at the first frame that has any newborn, so s holds that frame's births and
        // nothing older.
        for (unsigned frame = 1; frame <= 3 && Count(s, Newborn) == 0; ++frame) {
            sim.u.seed = FrameSeed(frame);
            sim.Step();
            s = sim.Get();
        }
        ASSERT_GT(Count(s, Newborn), 0) << "no piece within three frames";
        // By the table, Fragment (mG 0.03) and Light (mG 0) count as floating. They get a small
        // random upward-or-down pull of 0.02 to 0.14 instead of a share of mG.
        const bool floating = m.mG >= 0.0f && m.mG < 0.5f;
        for (const Piece& p : s) {
            if (!Newborn(p)) continue;
            EXPECT_EQ(p.life, 1.0f);
            EXPECT_EQ(p.z, 0.0f);
            EXPECT_EQ(p.angle, 0.0f);
            EXPECT_EQ(p.tilt, 0.0f);
            EXPECT_TRUE(NearOutline(p, Facing::kUp)) << p.y;
            // Size lies between 0.4 x mSizeMin and 2 x mSizeMax, with 0.01 % slack for rounding.
            // For Solid that is 0.0048 to 0.06.
            EXPECT_GE(p.size, 0.4f * m.mSizeMin * 0.9999f);
            EXPECT_LE(p.size, 2.0f * m.mSizeMax * 1.0001f);
            EXPECT_GE(p.lifeS, 0.6f);
            EXPECT_LE(p.lifeS, 1.4f);
            EXPECT_GE(p.seed, 0.0f);
            EXPECT_LT(p.seed, 97.0f);
            if (floating) {
                EXPECT_GE(p.grav, 0.02f);
                EXPECT_LE(p.grav, 0.14f);
            } else {
                // Other rows get grav within ±20 % of |mG| and with mG's sign. Solid (4.9) must
                // land in 3.92..5.88, and Gas Fire (-0.9) in -1.08..-0.72.
                EXPECT_GE(p.grav * (m.mG > 0 ? 1 : -1), std::abs(m.mG) * 0.8f * 0.9999f);
                EXPECT_LE(p.grav * (m.mG > 0 ? 1 : -1), std::abs(m.mG) * 1.2f * 1.0001f);
            }
        }

        // One frame later the pieces are no longer new and have aged by dt / (mLife x lifeS).
        sim.u.seed = FrameSeed(4);
        sim.Step();
        const State next = sim.Get();
        // Slots are compared index by index, so a live piece is expected to keep its slot from one
        // step to the next. Pieces that died in between are skipped.
        for (int i = 0; i < kPieces; ++i) {
            if (!Newborn(s[i]) || !Alive(next[i])) continue;
            EXPECT_EQ(next[i].spawned, 0.0f);
            // For example, Solid (mLife 2.2) with lifeS 1.0 and a dt of 0.022 would age from 1.0
            // to 0.99.
            EXPECT_NEAR(next[i].life, 1.0f - sim.u.dt / (m.mLife * s[i].lifeS), 1e-5);
        }
    }
}

// Each case changes one input from the passing first case, so a failure points to the gate that
// input controls.
TEST_F(DebrisSim, CandidatesNeedAnOpaqueMovingOutline) {
    struct Case {
        const char* name;
        float fxAlpha, motion, useMotion, bodySpeed;
        bool outline;
        bool sheds;
    };
    const Case cases[] = {
        {"opaque moving outline", 1.0f, 1.0f, 1.0f, 0.5f, true, true},
        {"effect output too transparent", 0.55f, 1.0f, 1.0f, 0.5f, true, false},
        {"no motion history", 1.0f, 0.25f, 1.0f, 0.5f, true, false},
        {"motion field not in use", 1.0f, 0.25f, 0.0f, 0.5f, true, true},
        {"deep inside the body", 1.0f, 1.0f, 1.0f, 0.5f, false, false},
        // 0.05 uv/s x 1.6 x aspect is just under 0.15 picture heights per second.
        {"body too slow", 1.0f, 1.0f, 1.0f, 0.05f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimScene scene = MovingBody(c.bodySpeed, 0.0f);
        scene.fx = Uniform({0, 0, 0, c.fxAlpha});
        scene.motion = Uniform({c.motion, 0, 0, 0});
        // Mask 1 and blur 0.9 everywhere put every pixel deep in the body, so there is no outline
        // anywhere to shed from.
        if (!c.outline) scene.field = Uniform({1, 0.9f, 0.9f, 0.5f});
        Sim sim(Row("Solid"), scene);
        sim.u.amount = 1.0f;
        sim.u.useMotion = c.useMotion;
        int alive = 0;
        for (unsigned frame = 1; frame <= 3; ++frame) {
            sim.u.seed = FrameSeed(frame);
            sim.Step();
            // Only the count after the third frame is kept; the case sheds if any piece is alive
            // then.
            alive = Count(sim.Get(), Alive);
        }
        EXPECT_EQ(alive > 0, c.sheds) << alive << " pieces";
    }
}

TEST_F(DebrisSim, SpawnGateFollowsAmountAndNeverExceeds95Percent) {
    struct Case {
        float amount;
        double rate; // amount x 0.6 x mSpawn, capped
    };
    // Fragment has mSpawn 1, so amount 0.5 gives 0.5 x 0.6 = 0.3. Amount 1000 would give 600,
    // which is capped to 0.95.
    const Case cases[] = {{0.0f, 0.0}, {0.5f, 0.3}, {1000.0f, 0.95}};
    // Every candidate passes (outline everywhere, fast body), so each gated slot spawns.
    SimScene scene = MovingBody(1.0f, 0.0f);
    // A blur of 0.5 everywhere puts the outline under every pixel, and mask 0 keeps every pixel
    // outside the body.
    scene.field = Uniform({0, 0.5f, 0.5f, 0.5f});
    constexpr int kFrames = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE("amount " + std::to_string(c.amount));
        Sim sim(Row("Fragment"), scene);
        sim.u.amount = c.amount;
        int born = 0;
        for (unsigned frame = 1; frame <= kFrames; ++frame) {
            // Clearing the state each frame frees every slot, so each frame counts only its own
            // births over all kPieces slots.
            sim.Set(State{});
            sim.u.seed = FrameSeed(frame);
            sim.Step();
            born += Count(sim.Get(), Newborn);
        }
        // The measured rate is births over all slot-frames, averaged across the 24 independent
        // frames.
        const double rate = double(born) / (kFrames * kPieces);
        // Four standard deviations of a binomial over 2304 slots, at most about 0.045.
        EXPECT_NEAR(rate, c.rate, 0.045);
        // A separate bound, so the cap is checked even where the expected rate and its tolerance
        // would allow more.
        EXPECT_LE(rate, 0.97) << "the gate lets through more than 95 %";
    }
}

TEST_F(DebrisSim, SameInputsGiveTheSameStepAndTheSeedVariesIt) {
    // Each call builds a fresh Sim and steps once, so only the seed differs between calls. The
    // result is one '1' or '0' per slot marking where a piece was born.
    auto bornSlots = [](float seed) {
        Sim sim(Row("Fragment"), MovingBody());
        sim.u.seed = seed;
        sim.Step();
        const State s = sim.Get();
        std::string slots;
        for (const Piece& p : s) slots += Newborn(p) ? '1' : '0';
        return slots;
    };
    EXPECT_EQ(bornSlots(FrameSeed(1)), bornSlots(FrameSeed(1)));
    EXPECT_NE(bornSlots(FrameSeed(1)), bornSlots(FrameSeed(2)));
}

TEST_F(DebrisSim, ContactsWithWallsFloorAndBody) {
    // The body fills the picture above y = 0.6; its outline faces down.
    SimScene scene;
    // The body lies where y > 0.6, so the lower edge of the body is the outline and there is open
    // picture below it.
    scene.field = OutlineField(Facing::kDown, 0.6f);
    enum Axis { kX, kY };
    struct Case {
        const char* name;
        const char* material;
        float collide, ground;
        Piece piece;
        Axis axis;
        bool bounces; // the velocity along `axis` turns round (or stops)
    };
    // Builds a mid-life piece with the given velocity and gravity on top of LivePiece.
    auto moving = [](float x, float y, float vx, float vy, float grav) {
        Piece p = LivePiece(x, y);
        p.vx = vx;
        p.vy = vy;
        p.grav = grav;
        return p;
    };
    auto withZ = [](Piece p, float z) {
        p.z = z;
        return p;
    };
    auto withLife = [](Piece p, float life) {
        p.life = life;
        return p;
    };
    // Each piece starts next to the surface it moves toward: 0.003 from a wall at 2 per second,
    // 0.005 above the floor, or 0.05 inside the body moving up.
    const Piece left = moving(0.003f, 0.3f, -2.0f, 0.0f, 0.0f);
    const Piece right = moving(0.997f, 0.3f, 2.0f, 0.0f, 0.0f);
    const Piece falling = moving(0.5f, 0.045f, 0.0f, -2.0f, 4.9f); // floor at 0.04
    const Piece intoBody = moving(0.5f, 0.65f, 0.0f, 1.0f, 0.0f);
    const Case cases[] = {
        {"left wall", "Solid", 1, 1, left, kX, true},
        {"right wall", "Solid", 1, 1, right, kX, true},
        {"no walls with Collide 0", "Solid", 0, 1, left, kX, false},
        {"Light passes the walls", "Light", 1, 1, right, kX, false},
        {"floor", "Solid", 1, 1, falling, kY, true},
        {"floor without bounce settles", "Viscous", 1, 1, falling, kY, true},
        {"no floor with Ground below 0.5", "Solid", 1, 0.4f, falling, kY, false},
        {"no floor with Collide 0", "Solid", 0, 1, falling, kY, false},
        {"rising piece meets no floor", "Gas Fire", 1, 1, moving(0.5f, 0.045f, 0, -2, -0.9f), kY,
         false},
        {"floating piece meets no floor", "Fragment", 1, 1, moving(0.5f, 0.045f, 0, -2, 0.04f), kY,
         false},
        {"Light meets no floor", "Light", 1, 1, falling, kY, false},
        {"body throws the piece back", "Solid", 1, 1, intoBody, kY, true},
        {"no body with Collide 0", "Solid", 0, 1, intoBody, kY, false},
        {"body ignores pieces off its depth", "Solid", 1, 1, withZ(intoBody, 0.5f), kY, false},
        {"body ignores newborn pieces", "Solid", 1, 1, withLife(intoBody, 0.99f), kY, false},
        {"Light passes through the body", "Light", 1, 1, intoBody, kY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(Row(c.material), scene);
        // Amount 0 keeps the spawn pass from filling other slots, so slot 7 is the only piece in
        // the step.
        sim.u.amount = 0.0f;
        sim.u.collide = c.collide;
        sim.u.ground = c.ground;
        State s{};
        s[7] = c.piece;
        sim.Set(s);
        sim.Step();
        const Piece p = sim.Get()[7];
        // The piece must survive the step, so the velocity and height checked below belong to the
        // moved piece.
        ASSERT_GT(p.life, 0.0f);
        const float before = c.axis == kX ? c.piece.vx : c.piece.vy;
        const float after = c.axis == kX ? p.vx : p.vy;
        // A bounce is any sign flip or stop of the velocity on the case's axis. For example, -2
        // turning to +0.9 gives a product of -1.8 <= 0.
        EXPECT_EQ(before * after <= 0.0f, c.bounces) << "velocity " << before << " -> " << after;
        if (c.axis == kY && c.piece.y < 0.1f) {
            // The floor is at 0.03 plus half the piece size. LivePiece's size of 0.02 puts it at
            // 0.04, so a piece held by the floor must end at or above it, and one that passes
            // through ends below.
            const float floorY = 0.03f + c.piece.size * 0.5f;
            EXPECT_EQ(p.y >= floorY - 1e-6f, c.bounces) << "height " << p.y;
        }
    }
}

TEST_F(DebrisSim, SettledPieceLiesFlat) {
    Sim sim(Row("Solid"), SimScene{});
    State s{};
    s[0] = LivePiece(0.5f, 0.04f); // resting on the floor
    s[0].grav = 4.9f;
    s[0].tilt = 3.0f;
    s[0].vy = -0.05f; // rebound 0.45 x 0.05 is below 0.06: it stops
    sim.Set(s);
    // Thirty steps let the rebound die out and the tilt settle.
    for (int frame = 0; frame < 30; ++frame) sim.Step();
    const Piece p = sim.Get()[0];
    EXPECT_NEAR(p.y, 0.04f, 1e-5);
    EXPECT_NEAR(p.vy, 0.0f, 1e-5);
    // Lying flat means the tilt has gone from 3.0 to about π.
    EXPECT_NEAR(p.tilt, 3.14159f, 1e-3);
}

// One step of 1/15 s and two steps of 1/30 s must agree to 1e-5 in position and velocity. A
// per-step linear drag update would make the two runs differ, so this holds only when each step
// applies the closed-form result for its dt.
TEST_F(DebrisSim, DragIsIntegratedExactlyWhateverTheFrameRate) {
    Piece p = LivePiece(0.5f, 0.8f);
    p.vx = 0.3f;
    p.vy = 0.5f;
    p.grav = 4.9f;
    State start{};
    start[3] = p;
    auto run = [&](float dt, int steps) {
        Sim sim(Row("Solid"), SimScene{});
        sim.u.dt = dt;
        sim.Set(start);
        for (int k = 0; k < steps; ++k) sim.Step();
        return sim.Get()[3];
    };
    const Piece once = run(1.0f / 15.0f, 1);
    const Piece twice = run(1.0f / 30.0f, 2);
    EXPECT_NEAR(once.x, twice.x, 1e-5);
    EXPECT_NEAR(once.y, twice.y, 1e-5);
    EXPECT_NEAR(once.vx, twice.vx, 1e-5);
    EXPECT_NEAR(once.vy, twice.vy, 1e-5);
    EXPECT_LT(once.vy, p.vy); // and gravity does pull
}

TEST_F(DebrisSim, DepthStaysWithinItsRange) {
    struct Case {
        float z, vz, expected;
    };
    const Case cases[] = {
        {0.0f, 1000.0f, 3.0f}, {0.0f, -1000.0f, -1.1f}, {5.0f, 0.0f, 3.0f}, {-5.0f, 0.0f, -1.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("z " + std::to_string(c.z) + ", vz " + std::to_string(c.vz));
        Sim sim(Row("Fragment"), SimScene{});
        State s{};
        s[0] = LivePiece(0.5f, 0.5f);
        s[0].z = c.z;
        s[0].vz = c.vz;
        sim.Set(s);
        sim.Step();
        EXPECT_FLOAT_EQ(sim.Get()[0].z, c.expected);
    }
}

TEST_F(DebrisSim, PiecesDieBeyondTheMargins) {
    struct Case {
        float x, y;
        bool survives;
    };
    // Cases sit 0.01 inside and 0.01 outside each margin. Pieces live up to 0.2 beyond the left,
    // right and lower edges and 0.35 beyond the upper edge, and die past that.
    const Case cases[] = {
        {-0.19f, 0.5f, true}, {-0.21f, 0.5f, false}, {1.19f, 0.5f, true}, {1.21f, 0.5f, false},
        {0.5f, -0.19f, true}, {0.5f, -0.21f, false}, {0.5f, 1.34f, true}, {0.5f, 1.36f, false},
    };
    Sim sim(Row("Fragment"), SimScene{});
    sim.u.amount = 0.0f;
    sim.u.collide = 0.0f; // no walls to hold them
    State s{};
    // One piece per case, in slots 0 to 7, all stepped together.
    for (int k = 0; k < int(std::size(cases)); ++k) s[k] = LivePiece(cases[k].x, cases[k].y);
    sim.Set(s);
    sim.Step();
    const State out = sim.Get();
    for (int k = 0; k < int(std::size(cases)); ++k) {
        EXPECT_EQ(out[k].life > 0.0f, cases[k].survives)
            << "piece at (" << cases[k].x << ", " << cases[k].y << ")";
        // A piece that dies ends with life exactly 0 or above, never negative.
        EXPECT_GE(out[k].life, 0.0f);
    }
}

TEST_F(DebrisSim, NonFiniteStateFreesThePiece) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Slot 1 is a healthy control, and slots 2 to 4 each carry one non-finite value: a NaN
    // position, an infinite depth speed, or a NaN life.
    State s{};
    s[1] = LivePiece(0.5f, 0.5f);
    s[2] = LivePiece(0.5f, 0.5f);
    s[2].x = nan;
    s[3] = LivePiece(0.5f, 0.5f);
    s[3].vz = inf;
    s[4] = LivePiece(0.5f, 0.5f);
    s[4].life = nan;
    Sim sim(Row("Solid"), MovingBody());
    sim.u.amount = 0.0f;
    sim.Set(s);
    sim.Step();
    const State out = sim.Get();
    // Every slot must come out finite, including the freed pieces and the slots that were empty.
    for (const Piece& p : out) EXPECT_TRUE(Finite(p));
    EXPECT_GT(out[1].life, 0.0f);
    // Each piece with a non-finite value is freed with life exactly 0, while the finite piece next
    // to it lives on.
    for (int i : {2, 3, 4}) EXPECT_EQ(out[i].life, 0.0f) << "piece " << i;
}
