// Reference for the tests (a pass text): the mask blur as it ran before it became two
// programs, one per axis, with the stabiliser in the second (blur_h_fs, mask_finish_fs).
// Separable mask blur: g = small Gaussian (sigma 2 texels), b = large (sigma 12, stride 3).
// The small kernel's nine taps are read as the centre and two bilinear pairs a side: each
// pair's weight and position (w1 + w2, (1 w1 + 2 w2) / (w1 + w2) for taps 1 and 2) give
// the two texels' weighted sum from one filtered read. The large kernel's taps lie three
// texels apart and are read one by one. Weights are the normalised exp(-i^2 / 8) and
// exp(-i^2 / 32).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;        // one field texel along the pass axis
uniform float passIndex; // 0 horizontal (reads r), 1 vertical (reads g and b)

const float kSmallCentre = 0.204163689;
const vec2 kSmallPairWeight = vec2(0.304005360, 0.093912796);
const vec2 kSmallPairOffset = vec2(1.407333400, 3.294214972);
const float kLarge[8] = float[8](0.106115401, 0.102850573, 0.093646513, 0.080100107,
                                 0.064362244, 0.048583171, 0.034450627, 0.022949065);

void main() {
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    float small = kSmallCentre * (horizontal ? c.r : c.g);
    for (int k = 0; k < 2; ++k) {
        vec4 a = texture(src, uv + dir * kSmallPairOffset[k]);
        vec4 b = texture(src, uv - dir * kSmallPairOffset[k]);
        small += kSmallPairWeight[k] * (horizontal ? a.r + b.r : a.g + b.g);
    }

    float large = kLarge[0] * (horizontal ? c.r : c.b);
    for (int i = 1; i <= 7; ++i) {
        vec4 a = texture(src, uv + dir * float(3 * i));
        vec4 b = texture(src, uv - dir * float(3 * i));
        large += kLarge[i] * (horizontal ? a.r + b.r : a.b + b.b);
    }

    fragColor = vec4(c.r, small, large, c.a);
}
