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

// Seconds since the previous frame from the host time, clamped to [1/240, 1/15]. A clock
// that stands (a paused transport, a host that sends no time) counts 1/60 a frame, and so
// does a step back shorter than kStumbleSeconds: hosts' clocks jitter, and a frame that
// reads a little early is still a frame of video. Only a longer jump back, or a jump
// forward past kJumpSeconds, is a new scene: `restarted` tells the memories to start over.
struct FrameStep {
    static constexpr double kStumbleSeconds = 0.25;
    static constexpr double kJumpSeconds = 1.5;

    float step = 1.0f / 60.0f;
    double seconds = 1.0 / 60.0; // the same step unrounded, for clocks that sum steps
    bool restarted = false;      // the last Measure saw a jump
    double lastTime = 0.0;       // the latest host time seen
    double ahead = 0.0;          // seconds counted for a stumble, not yet seen on the clock
    bool hasTime = false;

    float Measure(double hostTime);
    // The next frame starts the count again without a restart (new targets start fresh).
    void Forget() { hasTime = false; }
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
