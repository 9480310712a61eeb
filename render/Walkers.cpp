// The street: a brick wall over a tiled pavement, then each walker as a skeleton of capsules
// composited back to front, far ones first. Units are picture heights, y up.
#include "render/Walkers.h"

#include "render/Sketch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace render {
namespace {

using sketch::dot;
using sketch::fract;
using sketch::hash;
using sketch::Rgb;
using sketch::segment;
using sketch::V2;

constexpr float kWallBase = 0.34f; // where the wall meets the pavement

Rgb background(V2 q, int px, int py) {
    const float grain = 0.95f + 0.1f * hash(px, py);
    if (q.y >= kWallBase) {
        // Bricks 0.07 x 0.035, every other course offset by half a brick, in mortar.
        const float course = (q.y - kWallBase) / 0.035f;
        const int row = int(std::floor(course));
        const float u = q.x / 0.07f + (row % 2 ? 0.5f : 0.0f);
        const int col = int(std::floor(u));
        const float mortarX = std::min(fract(u), 1.0f - fract(u)) * 0.07f;
        const float mortarY = std::min(fract(course), 1.0f - fract(course)) * 0.035f;
        // Light falls from the left and fades up the wall.
        const float light = (0.8f + 0.25f * std::exp(-q.x * 0.8f)) * (1.05f - 0.25f * q.y);
        if (std::min(mortarX, mortarY) < 0.0035f)
            return {0.62f * light * grain, 0.6f * light * grain, 0.55f * light * grain};
        const float v = hash(col, row + 1000);
        return {(0.52f + 0.14f * v) * light * grain, (0.27f + 0.06f * v) * light * grain,
                (0.2f + 0.04f * v) * light * grain};
    }
    // Pavement slabs, lighter towards the wall, with a dark kerb line.
    const float u = q.x / 0.22f, w = q.y / 0.11f;
    const float seam = std::min(std::min(fract(u), 1.0f - fract(u)) * 0.22f,
                                std::min(fract(w), 1.0f - fract(w)) * 0.11f);
    const float tone = (0.42f + 0.2f * q.y / kWallBase) * grain *
                       (0.94f + 0.08f * hash(int(std::floor(u)), int(std::floor(w)) + 2000));
    if (kWallBase - q.y < 0.012f) return {0.2f, 0.2f, 0.22f};
    if (seam < 0.003f) return {tone * 0.6f, tone * 0.6f, tone * 0.63f};
    return {tone, tone, tone * 1.04f};
}

struct Walker {
    float x0;     // position of the hip at time 0
    float speed;  // picture heights per second; negative walks left
    float foot;   // height of the ground line under this walker
    float height; // standing height
    Rgb top, legs, skin, hair;
};

// Far to near.
const Walker kWalkers[] = {
    {0.30f,
     0.28f,
     0.30f,
     0.34f,
     {0.22f, 0.58f, 0.34f},
     {0.2f, 0.2f, 0.24f},
     {0.78f, 0.57f, 0.45f},
     {0.1f, 0.08f, 0.06f}},
    {1.40f,
     -0.40f,
     0.17f,
     0.50f,
     {0.82f, 0.18f, 0.14f},
     {0.1f, 0.12f, 0.22f},
     {0.55f, 0.38f, 0.28f},
     {0.05f, 0.04f, 0.04f}},
    {0.50f,
     0.58f,
     0.03f,
     0.72f,
     {0.96f, 0.76f, 0.18f},
     {0.18f, 0.3f, 0.56f},
     {0.93f, 0.72f, 0.58f},
     {0.45f, 0.28f, 0.12f}},
};

struct Part {
    V2 a, b; // capsule axis
    float radius;
    Rgb colour;
};

// Direction of a limb at `angle` radians from hanging straight down, forward positive.
V2 limb(float angle, float facing) {
    return {facing * std::sin(angle), -std::cos(angle)};
}

std::vector<Part> pose(const Walker& w, double t, float aspect) {
    // Enter on one side once the last walk has left the other.
    const float span = aspect + 0.8f;
    const float x = fract((w.x0 + w.speed * float(t) + 0.4f) / span) * span - 0.4f;
    const float facing = w.speed < 0 ? -1.0f : 1.0f;
    const float s = w.height / 0.8f; // the skeleton below is 0.8 high
    // One stride (two steps) covers about 0.9 of the walker's height.
    const float phase =
        float(2.0 * 3.14159265358979 * std::fmod(std::abs(w.speed) * t / (0.9 * w.height), 1.0));
    const float sw = std::sin(phase), cw = std::cos(phase);
    const V2 hip{x, w.foot + (0.41f + 0.012f * std::cos(2.0f * phase)) * s};
    const V2 up = limb(3.14159265f - 0.05f, facing); // a slight lean into the walk
    const V2 shoulder = hip + up * (0.22f * s);
    const V2 neck = hip + up * (0.26f * s);
    const V2 head = neck + up * (0.07f * s);
    Rgb far = {0.7f, 0.7f, 0.7f};
    auto shade = [](Rgb c, Rgb k) { return Rgb{c.r * k.r, c.g * k.g, c.b * k.b}; };

    std::vector<Part> parts;
    auto arm = [&](float swing, bool back) {
        const Rgb k = back ? far : Rgb{1, 1, 1};
        const V2 elbow = shoulder + limb(swing, facing) * (0.13f * s);
        const V2 wrist = elbow + limb(swing + 0.35f, facing) * (0.12f * s);
        parts.push_back({shoulder, elbow, 0.03f * s, shade(w.top, k)});
        parts.push_back({elbow, wrist, 0.024f * s, shade(w.skin, k)});
    };
    auto leg = [&](float swing, float bend, bool back) {
        const Rgb k = back ? far : Rgb{1, 1, 1};
        const V2 knee = hip + limb(swing, facing) * (0.2f * s);
        const V2 ankle = knee + limb(swing - bend, facing) * (0.19f * s);
        const V2 toe = ankle + limb(swing - bend + 1.5f, facing) * (0.06f * s);
        parts.push_back({hip, knee, 0.042f * s, shade(w.legs, k)});
        parts.push_back({knee, ankle, 0.034f * s, shade(w.legs, k)});
        parts.push_back({ankle, toe, 0.024f * s, {0.08f, 0.08f, 0.09f}});
    };
    arm(-0.45f * sw, true);
    leg(0.45f * sw, 0.1f + 0.6f * std::max(0.0f, -cw), true);
    parts.push_back({hip, neck, 0.07f * s, w.top});
    parts.push_back({neck, head, 0.028f * s, w.skin});
    parts.push_back({head, head, 0.06f * s, w.skin});
    parts.push_back({head + V2{-0.015f * facing * s, 0.02f * s},
                     head + V2{0.004f * facing * s, 0.028f * s}, 0.048f * s, w.hair});
    leg(-0.45f * sw, 0.1f + 0.6f * std::max(0.0f, cw), false);
    arm(0.45f * sw, false);
    return parts;
}

struct Box {
    float x0, y0, x1, y1;
};

} // namespace

host::Image RenderWalkers(int width, int height, double time) {
    host::Image img = host::Image::Blank(width, height, host::Alpha::Premultiplied);
    if (img.empty()) return img;
    const float H = float(height);
    const float aspect = float(width) / H;

    std::vector<Part> parts;
    for (const Walker& w : kWalkers) {
        const auto p = pose(w, time, aspect);
        parts.insert(parts.end(), p.begin(), p.end());
    }
    std::vector<Box> boxes;
    for (const Part& p : parts)
        boxes.push_back({std::min(p.a.x, p.b.x) - p.radius, std::min(p.a.y, p.b.y) - p.radius,
                         std::max(p.a.x, p.b.x) + p.radius, std::max(p.a.y, p.b.y) + p.radius});

    for (int py = 0; py < height; ++py) {
        const float wy = 1.0f - (float(py) + 0.5f) / H;
        for (int px = 0; px < width; ++px) {
            const V2 q{(float(px) + 0.5f) / H, wy};
            Rgb c = background(q, px, py);
            for (size_t i = 0; i < parts.size(); ++i) {
                const Box& bx = boxes[i];
                if (q.x < bx.x0 || q.x > bx.x1 || q.y < bx.y0 || q.y > bx.y1) continue;
                const Part& part = parts[i];
                float side = 0;
                const float d = segment(q, part.a, part.b, nullptr, &side);
                const float cover = std::clamp((part.radius - d) * H + 0.5f, 0.0f, 1.0f);
                if (cover <= 0) continue;
                // Rounded: lit from the upper left, darker towards the far edge.
                const float u = std::clamp(side / std::max(part.radius, 1e-6f), -1.0f, 1.0f);
                const float lit = 0.72f + 0.3f * u * (part.b.x >= part.a.x ? 1.0f : -1.0f) +
                                  0.18f * std::sqrt(std::max(0.0f, 1.0f - u * u));
                c.r = std::min(1.0f, part.colour.r * lit) * cover + c.r * (1 - cover);
                c.g = std::min(1.0f, part.colour.g * lit) * cover + c.g * (1 - cover);
                c.b = std::min(1.0f, part.colour.b * lit) * cover + c.b * (1 - cover);
            }
            uint8_t* out = img.Pixel(px, py);
            out[0] = uint8_t(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255.0f));
            out[1] = uint8_t(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255.0f));
            out[2] = uint8_t(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255.0f));
            out[3] = 255;
        }
    }
    return img;
}

} // namespace render
