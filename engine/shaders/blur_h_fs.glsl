// Horizontal half of the separable mask blur: (mask, small blur, wide blur, luma) with both
// blurs taken along x only; mask_finish_fs takes them along y. Small: Gaussian, sigma 2
// texels, nine taps read as the centre and two bilinear pairs a side (each pair's weight and
// position, w1 + w2 and (1 w1 + 2 w2) / (w1 + w2) for taps 1 and 2, give the two texels'
// weighted sum from one filtered read). Wide: sigma 12, fifteen taps three texels apart.
// Weights are the normalised exp(-i^2 / 8) and exp(-i^2 / 32).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src; // raw mask field (r mask, a luma)
uniform vec2 dir;      // one field texel along x

const float kSmallCentre = 0.204163689;
const vec2 kSmallPairWeight = vec2(0.304005360, 0.093912796);
const vec2 kSmallPairOffset = vec2(1.407333400, 3.294214972);
const float kLarge[8] = float[8](0.106115401, 0.102850573, 0.093646513, 0.080100107,
                                 0.064362244, 0.048583171, 0.034450627, 0.022949065);

// A texel of src, its column clamped to the texture as the sampler's clamp to the edge does.
vec4 texelAt(ivec2 t, int lastX) {
    return texelFetch(src, ivec2(clamp(t.x, 0, lastX), t.y), 0);
}

void main() {
    // The wide taps and the centre fall on texel centres: unfiltered reads give the same.
    ivec2 t = ivec2(gl_FragCoord.xy);
    int lastX = textureSize(src, 0).x - 1;
    vec4 c = texelFetch(src, t, 0);
    float small = kSmallCentre * c.r;
    for (int k = 0; k < 2; ++k)
        small += kSmallPairWeight[k] * (texture(src, uv + dir * kSmallPairOffset[k]).r +
                                        texture(src, uv - dir * kSmallPairOffset[k]).r);
    float large = kLarge[0] * c.r;
    for (int i = 1; i <= 7; ++i)
        large += kLarge[i] *
                 (texelAt(t + ivec2(3 * i, 0), lastX).r + texelAt(t - ivec2(3 * i, 0), lastX).r);
    fragColor = vec4(c.r, small, large, c.a);
}
