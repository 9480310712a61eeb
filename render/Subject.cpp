// The figure: a forward-kinematics skeleton of capsules composited back to front, each
// shaded as a lit cylinder, plus a translucent ribbon that follows the front hand's path.
#include "render/Subject.h"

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

// Direction of a limb at `angle` radians from hanging straight down, forward positive.
V2 limb(float angle) {
    // Angle 0 gives (0, -1), straight down in the y-up world; positive angles turn towards +x, so
    // pi/2 gives (1, 0).
    return {std::sin(angle), -std::cos(angle)};
}

enum class Look { Skin, Shirt, Trousers, Shoe, Hair };

struct Part {
    V2 a, b; // capsule axis
    float radius;
    Look look;
    // shade multiplies the lit value, so 0.62 darkens the far arm and leg.
    float shade; // limbs on the far side are darker
};

struct Pose {
    std::vector<Part> parts; // back to front
    V2 hand;                 // front hand, for the ribbon
};

// Builds the skeleton at time t in picture-height units, with y up and x running from 0 to aspect.
// Parts go in back to front: far arm, far leg, torso, neck, head, hair, near leg, near arm.
// Compositing in vector order therefore puts the near limbs over the far ones.
Pose pose(double t, float aspect) {
    const float w = float(2.0 * 3.14159265358979 * 1.4); // stride frequency 1.4 Hz
    // The swings come from s: the legs use +0.9s and -0.9s, and each arm uses the opposite sign of
    // the leg pushed just before it.
    const float s = std::sin(w * float(t)), c = std::cos(w * float(t));
    const float phase = w * float(t);
    Pose p;
    // The body drifts sideways over about 12.6 s (sin 0.5t), by up to 12% of the picture width.
    const float cx = aspect * 0.5f + 0.12f * aspect * std::sin(0.5f * float(t));
    // cos(2 * phase) makes the hip bob twice per stride.
    const V2 hip{cx, 0.42f + 0.025f * std::cos(2.0f * phase)};
    const float lean = 0.14f + 0.08f * s;
    // up is the torso direction, tilted forward by lean radians from vertical.
    const V2 up = {std::sin(lean), std::cos(lean)};
    const V2 neck = hip + up * 0.25f;
    const V2 shoulder = hip + up * 0.21f;
    const V2 head = neck + up * 0.085f;

    auto arm = [&](float swing, float bend, float shade) {
        const V2 elbow = shoulder + limb(swing) * 0.13f;
        const V2 wrist = elbow + limb(swing + bend) * 0.12f;
        p.parts.push_back({shoulder, elbow, 0.034f, Look::Shirt, shade});
        p.parts.push_back({elbow, wrist, 0.028f, Look::Skin, shade});
        p.parts.push_back({wrist, wrist + limb(swing + bend) * 0.02f, 0.03f, Look::Skin, shade});
        return wrist;
    };
    auto leg = [&](float swing, float bend, float shade) {
        const V2 knee = hip + limb(swing) * 0.2f;
        const V2 ankle = knee + limb(swing - bend) * 0.19f;
        // The foot points 1.45 radians forward of the shin.
        const V2 toe = ankle + limb(swing - bend + 1.45f) * 0.07f;
        p.parts.push_back({hip, knee, 0.048f, Look::Trousers, shade});
        p.parts.push_back({knee, ankle, 0.037f, Look::Trousers, shade});
        p.parts.push_back({ankle, toe, 0.028f, Look::Shoe, shade});
    };
    // Arms swing wide and against the legs, as in a sprint.
    arm(-1.9f * s, 1.0f + 0.7f * std::sin(phase + 1.0f), 0.62f);
    // The knee bends extra only while -c is positive. The near leg uses +c, so the two knees flex
    // in alternate half-strides.
    leg(0.9f * s, 0.35f + 0.9f * std::max(0.0f, -c), 0.62f);
    p.parts.push_back({hip, neck, 0.072f, Look::Shirt, 1.0f});
    p.parts.push_back({neck, head, 0.03f, Look::Skin, 1.0f});
    // A zero-length capsule is a disc, so the head is a circle of radius 0.066.
    p.parts.push_back({head, head, 0.066f, Look::Skin, 1.0f});
    p.parts.push_back(
        {head + V2{-0.012f, 0.022f}, head + V2{0.006f, 0.03f}, 0.05f, Look::Hair, 1.0f});
    leg(-0.9f * s, 0.35f + 0.9f * std::max(0.0f, c), 1.0f);
    // This arm's bend runs half a cycle from the far arm's, and its wrist becomes the hand that
    // the ribbon follows.
    p.hand = arm(1.9f * s, 1.0f + 0.7f * std::sin(phase + 1.0f + 3.14159f), 1.0f);
    return p;
}

// The trouser hatch is computed from world position, so its diagonal stripes stay fixed in the
// picture while the leg moves through them; 30% of each stripe period is the lighter blue.
Rgb albedo(Look look, V2 world, float along) {
    switch (look) {
    case Look::Skin:
        return {0.95f, 0.74f, 0.58f};
    case Look::Hair:
        return {0.22f, 0.13f, 0.08f};
    case Look::Shoe:
        return {0.13f, 0.13f, 0.16f};
    case Look::Shirt: {
        // Bands across the body: strong luminance steps for a dot grid to pick up.
        const bool band = fract(along * 9.0f) < 0.5f;
        return band ? Rgb{0.98f, 0.52f, 0.16f} : Rgb{0.45f, 0.12f, 0.42f};
    }
    case Look::Trousers: {
        const bool hatch = fract((world.x + world.y) * 38.0f) < 0.3f;
        return hatch ? Rgb{0.35f, 0.55f, 0.9f} : Rgb{0.12f, 0.28f, 0.62f};
    }
    }
    // Only a value outside the enum reaches this return.
    return {1, 1, 1};
}

struct Box {
    float x0, y0, x1, y1;
};

// Widens the axis endpoints' box by the radius, which encloses the whole capsule.
Box bounds(V2 a, V2 b, float r) {
    return {std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
            std::max(a.y, b.y) + r};
}

} // namespace

// Pixel centres map to world units of picture height, with y flipped so that up is positive. Each
// pixel composites the parts whose boxes contain it, then the ribbon, all in premultiplied form.
host::Image RenderSubject(int width, int height, double time) {
    host::Image img = host::Image::Blank(width, height, host::Alpha::Premultiplied);
    // A blank result is returned as is before H is used as a divisor.
    if (img.empty()) return img;
    const float H = float(height);
    const float aspect = float(width) / H;
    const Pose p = pose(time, aspect);

    // The ribbon: where the front hand was over the last 0.24 s.
    constexpr int kTrail = 8;
    V2 trail[kTrail];
    // Each trail sample recomputes the whole pose at an earlier time; trail[0] is the current
    // hand.
    for (int k = 0; k < kTrail; ++k) trail[k] = pose(time - 0.03 * k, aspect).hand;
    const float ribbonR = 0.014f;
    // The box starts inverted and grows to the union of the segment boxes.
    Box ribbonBox{1e9f, 1e9f, -1e9f, -1e9f};
    for (int k = 0; k + 1 < kTrail; ++k) {
        const Box b = bounds(trail[k], trail[k + 1], ribbonR);
        ribbonBox = {std::min(ribbonBox.x0, b.x0), std::min(ribbonBox.y0, b.y0),
                     std::max(ribbonBox.x1, b.x1), std::max(ribbonBox.y1, b.y1)};
    }

    std::vector<Box> boxes;
    // The boxes are computed once per frame, so each pixel can skip capsules it cannot touch.
    for (const auto& part : p.parts) boxes.push_back(bounds(part.a, part.b, part.radius));
    // Light from the upper left, slightly in front.
    const float lx = -0.48f, ly = 0.6f, lz = 0.64f;

    for (int py = 0; py < height; ++py) {
        const float wy = 1.0f - (float(py) + 0.5f) / H;
        for (int px = 0; px < width; ++px) {
            const V2 q{(float(px) + 0.5f) / H, wy};
            float r = 0, g = 0, b = 0, a = 0; // premultiplied accumulation
            for (size_t i = 0; i < p.parts.size(); ++i) {
                const Box& bx = boxes[i];
                if (q.x < bx.x0 || q.x > bx.x1 || q.y < bx.y0 || q.y > bx.y1) continue;
                const Part& part = p.parts[i];
                float along = 0, side = 0;
                const float d = segment(q, part.a, part.b, &along, &side);
                // Edge antialiasing: the distance inside the edge in pixels plus 0.5, clamped. A
                // centre exactly on the edge gets 0.5, and one pixel inside gets 1.
                const float cover = std::clamp((part.radius - d) * H + 0.5f, 0.0f, 1.0f);
                if (cover <= 0) continue;
                // Cylinder normal: across the limb in the picture plane, bulging towards us.
                const float u = std::clamp(side / part.radius, -1.0f, 1.0f);
                const V2 axis = part.b - part.a;
                const float len = std::sqrt(dot(axis, axis));
                // For the zero-length head, across is the unit vector from the centre to the
                // pixel, and the normal's length becomes d / radius, which shades a sphere instead
                // of a cylinder.
                const V2 across = len > 0 ? V2{-axis.y / len, axis.x / len}
                                          : (q - part.a) * (1.0f / std::max(d, 1e-6f));
                const float ux =
                    len > 0 ? across.x * u : across.x * std::min(d / part.radius, 1.0f);
                const float uy =
                    len > 0 ? across.y * u : across.y * std::min(d / part.radius, 1.0f);
                // nz completes a unit normal, and the rim term brightens the edges where nz is
                // small.
                const float nz = std::sqrt(std::max(0.0f, 1.0f - ux * ux - uy * uy));
                const float diffuse = std::max(0.0f, ux * lx + uy * ly + nz * lz);
                const float rim = std::pow(1.0f - nz, 3.0f) * 0.25f;
                const float grain = 0.92f + 0.16f * hash(int(q.x * 160.0f), int(q.y * 160.0f));
                const float lit = (0.28f + 0.82f * diffuse) * grain * part.shade + rim;
                // Shirt bands are scaled by part length over 0.25, so band spacing follows world
                // length: the 0.25-long torso gets 9 bands, and shorter sleeves get proportionally
                // fewer.
                const float alongBody = part.look == Look::Shirt ? along * len / 0.25f : along;
                const Rgb col = albedo(part.look, q, alongBody);
                const float cr = std::min(1.0f, col.r * lit), cg = std::min(1.0f, col.g * lit),
                            cb = std::min(1.0f, col.b * lit);
                // Each later part covers what lies beneath by its coverage, the premultiplied over
                // operation.
                r = cr * cover + r * (1 - cover);
                g = cg * cover + g * (1 - cover);
                b = cb * cover + b * (1 - cover);
                a = cover + a * (1 - cover);
            }
            if (q.x >= ribbonBox.x0 && q.x <= ribbonBox.x1 && q.y >= ribbonBox.y0 &&
                q.y <= ribbonBox.y1) {
                float best = 1e9f, fade = 0;
                for (int k = 0; k + 1 < kTrail; ++k) {
                    float along = 0;
                    const float d = segment(q, trail[k], trail[k + 1], &along, nullptr);
                    if (d < best) {
                        best = d;
                        // fade is 1 at the current hand and falls to 0 at the oldest sample, taken
                        // from the nearest segment.
                        fade = 1.0f - (float(k) + along) / float(kTrail - 1);
                    }
                }
                const float cover =
                    std::clamp((ribbonR - best) * H + 0.5f, 0.0f, 1.0f) * 0.6f * fade;
                if (cover > 0) {
                    r = 0.25f * cover + r * (1 - cover);
                    g = 0.95f * cover + g * (1 - cover);
                    b = 0.9f * cover + b * (1 - cover);
                    a = cover + a * (1 - cover);
                }
            }
            uint8_t* out = img.Pixel(px, py);
            // Clamping colour to alpha keeps each channel a valid premultiplied value.
            out[0] = uint8_t(std::lround(std::min(r, a) * 255.0f));
            out[1] = uint8_t(std::lround(std::min(g, a) * 255.0f));
            out[2] = uint8_t(std::lround(std::min(b, a) * 255.0f));
            out[3] = uint8_t(std::lround(a * 255.0f));
        }
    }
    return img;
}

} // namespace render
