/*
 * Sizing and timing arithmetic for the frame pipeline: field and internal target sizes, the
 * automatic render scale, memory-target sizes under pixel caps, and a frame clock that turns host
 * time into per-frame seconds. FrameStep keeps a ring of the host clock's recent advances. Measure
 * updates that ring and returns the step, and StabiliserAmin and PerFrameDecay use the step to
 * turn factors given per 1/60 s into this frame's factors.
 */
#include "engine/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace fx {

// 1920 x 1080 gives round(480 * 1080 / 1920) = 270 rows; a zero side is read as 1, so nothing
// divides by zero.
int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight) {
    const double w = std::max<uint32_t>(viewportWidth, 1);
    const double h = std::max<uint32_t>(viewportHeight, 1);
    const double rows = std::round(480.0 * h / w);
    // Extreme aspect ratios stay within what a texture can hold.
    return int(std::clamp(rows, 16.0, 8192.0));
}

float RenderScale(int option, int width, int height) {
    switch (option) {
    case 1:
        return 1.0f;
    case 2:
        return 0.75f;
    case 3:
        return 0.5f;
    default:
        break;
    }
    // Automatic only shrinks: with 33,177,600 pixels, s = sqrt(0.25) = 0.5, while 1920 x 1080
    // gives s = 2 and so full scale; anything from 0.92 up also stays at 1.
    const double pixels = double(width) * double(height);
    if (pixels > 1.0) {
        const double s = std::sqrt(8294400.0 / pixels);
        if (s < 0.92) return float(s);
    }
    return 1.0f;
}

Size InternalSize(int width, int height, float scale) {
    return {std::max(16, int(std::lround(double(width) * scale))),
            std::max(16, int(std::lround(double(height) * scale)))};
}

bool IsBigOutput(bool genericInertia, Size internal) {
    return genericInertia && double(internal.width) * double(internal.height) > 4000000.0;
}

// advances fills from slot 0 in order until paceCount saturates, so pace() may sum the first
// paceCount slots.
void FrameStep::recordAdvance(double advance) {
    advances[paceNext] = advance;
    paceNext = (paceNext + 1) % kPaceFrames;
    paceCount = std::min(paceCount + 1, kPaceFrames);
}

// Only a whole window of standing frames counts as paused; a clock seen fewer than kPaceFrames
// times never is.
bool FrameStep::paused() const {
    if (paceCount < kPaceFrames) return false;
    for (double a : advances)
        if (a > 0.0) return false;
    return true;
}

double FrameStep::pace() const {
    double sum = 0.0;
    for (int i = 0; i < paceCount; ++i) sum += advances[i];
    // No recorded advance, or only zeros, falls back to 1/60.
    if (!(sum > 0.0)) return 1.0 / 60.0;
    return std::clamp(sum / paceCount, 1.0 / 240.0, 1.0 / 15.0);
}

// A clock that stands for one frame at a pace of 1/60 leaves ahead = 1/60. If it then moves 1/30,
// the step is 1/30 - 1/60 = 1/60 and ahead becomes 0, so the two steps sum to the clock's 1/30.
float FrameStep::Measure(double hostSeconds) {
    constexpr double kMin = 1.0 / 240.0, kMax = 1.0 / 15.0;
    restarted = false;
    seconds = pace();
    if (std::isfinite(hostSeconds)) {
        const double d = hostSeconds - lastTime;
        if (!hasTime || d > kJumpSeconds || d < -kStumbleSeconds) {
            // A new scene, or the first frame: its pace is learnt afresh.
            restarted = hasTime;
            hasTime = true;
            lastTime = hostSeconds;
            ahead = 0.0;
            paceCount = paceNext = 0;
            seconds = 1.0 / 60.0;
        } else if (d > 0.0) {
            // The clock moved on: what was counted ahead of it is paid back first.
            seconds = std::clamp(d - ahead, kMin, kMax);
            ahead = std::max(0.0, ahead + seconds - d);
            lastTime = hostSeconds;
            // The advance is capped at 1/15 so one long gap below kJumpSeconds cannot dominate the
            // learnt pace.
            recordAdvance(std::min(d, kMax));
        } else {
            recordAdvance(0.0);
            // The debt is capped at kStumbleSeconds and dropped once the clock is paused, so a
            // later resume pays nothing back.
            ahead = paused() ? 0.0 : std::min(ahead + seconds, kStumbleSeconds);
            if (paused()) seconds = 1.0 / 60.0;
        }
    }
    step = float(seconds);
    return step;
}

// With edgeSmooth 1: a step of 1/60 gives 1 - 0.9 = 0.1, and a step of 1/30 gives 1 - 0.81 = 0.19.
float StabiliserAmin(float edgeSmooth, float step) {
    const float base = 0.9f * edgeSmooth;
    const float exponent = 60.0f * step;
    return 1.0f - float(std::pow(double(base), double(exponent)));
}

float PerFrameDecay(float base, float step) {
    // The cap of 0.999 keeps every decay below 1; a base of 0.9 at a step of 1/30 becomes 0.81.
    const float b = std::clamp(base, 0.0f, 0.999f);
    return float(std::pow(double(b), double(60.0f * step)));
}

Size ViewportScaledSize(int width, int height, float scale) {
    int w = std::max(8, int(std::lround(double(width) * scale)));
    int h = std::max(8, int(std::lround(double(height) * scale)));
    // A 3840 x 2160 viewport at scale 1 has ratio 4, so k = 0.5 gives 1920 x 1080; the int cast
    // rounds down.
    const double ratio = double(w) * double(h) / 2073600.0;
    if (ratio > 1.0) {
        const double k = 1.0 / std::sqrt(ratio);
        w = std::max(8, int(double(w) * k));
        h = std::max(8, int(double(h) * k));
    }
    return {w, h};
}

Size PreSize(int width, int height, int heightBeforeMinimum, float scale, double pixelBudget,
             int fixedWidth, int fixedHeight) {
    if (fixedWidth > 0) return {fixedWidth, fixedHeight}; // exactly; a bad one fails creation
    double f = scale;
    // Output taller than 720 keeps at least 720 rows. Output up to 720 ignores a scale below 1.
    // For example, 1920 x 1080 at 0.5 lifts f to 2/3, giving 1280 x 720.
    if (heightBeforeMinimum > 720 && double(height) * f < 720.0) f = 720.0 / double(height);
    if (heightBeforeMinimum <= 720 && f < 1.0) f = 1.0;
    int pw = std::max(8, int(std::lround(double(width) * f)));
    int ph = std::max(8, int(std::lround(double(height) * f)));
    // The budget is never taken below 4096 pixels; a pre target over it shrinks like a
    // viewport-scaled one.
    const double ratio = double(pw) * double(ph) / std::max(4096.0, pixelBudget);
    if (ratio > 1.0) {
        const double k = 1.0 / std::sqrt(ratio);
        pw = std::max(8, int(double(pw) * k));
        ph = std::max(8, int(double(ph) * k));
    }
    return {pw, ph};
}

} // namespace fx
