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

// Seconds since the previous frame from the host time: 1/60 when there is none or time did
// not advance, else clamped to [1/240, 1/15].
struct FrameStep {
    float step = 1.0f / 60.0f;
    double lastTime = -1.0;
    float Measure(double hostTime);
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
