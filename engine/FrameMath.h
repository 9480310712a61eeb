// The pipeline's per-frame sizing and timing rules, as plain functions (no GL), so the
// numbers that decide targets and decays can be checked on their own.
#pragma once

#include <cstdint>

namespace fx {

constexpr int kFieldWidth = 480;

// 480 x max(16, round(480 * H / W)); each side taken as at least 1.
int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight);

// Internal render scale for a "Render_Scale" option index (0 Auto, 1 Full, 2 75%, 3 50%;
// anything else or a missing parameter (-1) is automatic).
float RenderScale(int option, int width, int height);

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// max(16, round(side * scale)) per side, halves away from zero.
Size InternalSize(int width, int height, float scale);

// More than 4,000,000 internal pixels (only effects that ride the body generically).
bool IsBigOutput(bool genericInertia, Size internal);

// The seconds a frame stands for, measured on the host time in seconds, clamped to
// [1/240, 1/15]. Hosts' clocks do not always move with the frames: one that ticks per video
// frame of a slower clip stands every other frame, and readings jitter back and forth.
// A frame whose clock did not move past its latest reading (it stands, or stumbles back by
// less than kStumbleSeconds) counts the clock's recent pace, its advance per frame over the
// last kPaceFrames frames, and that count runs ahead of the clock; the next frames that see
// the clock move on pay it back (none counts less than 1/240), so over time the steps sum to
// the clock's own advance. A clock that stood for a whole window is paused or absent: its
// frames count 1/60 and nothing is paid back; a first frame or a new scene counts 1/60 too
// and learns the pace afresh. Only a jump back past kStumbleSeconds or
// forward past kJumpSeconds is a new scene: `restarted` tells the memories to start over.
struct FrameStep {
    static constexpr double kStumbleSeconds = 0.25;
    static constexpr double kJumpSeconds = 1.5;
    static constexpr int kPaceFrames = 16;

    float step = 1.0f / 60.0f;
    double seconds = 1.0 / 60.0; // the same step unrounded, for clocks that sum steps
    bool restarted = false;      // the last Measure saw a jump
    double lastTime = 0.0;       // the latest host time seen
    double ahead = 0.0;          // seconds counted beyond the clock, not yet paid back
    bool hasTime = false;
    // The clock's advance on each of the last frames (0 where it did not move on).
    double advances[kPaceFrames] = {};
    int paceCount = 0, paceNext = 0;

    float Measure(double hostSeconds);
    // The next frame starts the count again without a restart (new targets start fresh).
    void Forget() { hasTime = false; }

private:
    void recordAdvance(double advance);
    double pace() const; // seconds a frame without an advance counts
    bool paused() const;
};

// Per-frame blend floor of the stabilisers: 1 - (0.9 * edgeSmooth)^(60 * step).
float StabiliserAmin(float edgeSmooth, float step);

// A per-1/60 s factor turned into this frame's factor: clamp(base, 0, 0.999)^(60 * step).
float PerFrameDecay(float base, float step);

// Size of a memory target that follows the viewport, capped at 1920 x 1080 pixels.
Size ViewportScaledSize(int width, int height, float scale);

// Size of the pre target from the internal render size (height before its minimum: h0).
Size PreSize(int width, int height, int heightBeforeMinimum, float scale, double pixelBudget,
             int fixedWidth, int fixedHeight);

} // namespace fx
