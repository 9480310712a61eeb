#include "engine/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace fx {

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

float FrameStep::Measure(double hostTime) {
    constexpr double kStanding = 1.0 / 60.0;
    restarted = false;
    seconds = kStanding;
    step = float(seconds);
    if (!std::isfinite(hostTime)) return step;
    const double d = hostTime - lastTime;
    if (!hasTime) {
        lastTime = hostTime;
        hasTime = true;
        ahead = 0.0;
    } else if (d > kJumpSeconds || d < -kStumbleSeconds) {
        restarted = true;
        lastTime = hostTime;
        ahead = 0.0;
    } else if (d > 0.0) {
        seconds = std::clamp(d - ahead, 1.0 / 240.0, 1.0 / 15.0);
        step = float(seconds);
        lastTime = hostTime;
        ahead = 0.0;
    } else if (d < 0.0) {
        // A stumble: the frame counts, and the next reading past the latest pays it back.
        ahead = kStanding;
    }
    return step;
}

float StabiliserAmin(float edgeSmooth, float step) {
    const float base = 0.9f * edgeSmooth;
    const float exponent = 60.0f * step;
    return 1.0f - float(std::pow(double(base), double(exponent)));
}

float PerFrameDecay(float base, float step) {
    const float b = std::clamp(base, 0.0f, 0.999f);
    return float(std::pow(double(b), double(60.0f * step)));
}

Size ViewportScaledSize(int width, int height, float scale) {
    int w = std::max(8, int(std::lround(double(width) * scale)));
    int h = std::max(8, int(std::lround(double(height) * scale)));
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
    if (heightBeforeMinimum > 720 && double(height) * f < 720.0) f = 720.0 / double(height);
    if (heightBeforeMinimum <= 720 && f < 1.0) f = 1.0;
    int pw = std::max(8, int(std::lround(double(width) * f)));
    int ph = std::max(8, int(std::lround(double(height) * f)));
    const double ratio = double(pw) * double(ph) / std::max(4096.0, pixelBudget);
    if (ratio > 1.0) {
        const double k = 1.0 / std::sqrt(ratio);
        pw = std::max(8, int(double(pw) * k));
        ph = std::max(8, int(double(ph) * k));
    }
    return {pw, ph};
}

} // namespace fx
