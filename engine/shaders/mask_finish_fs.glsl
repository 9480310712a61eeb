// Vertical half of the separable mask blur (small blur from g, wide from b of blur_h_fs's
// result), then the mask field's temporal stabiliser in the same draw: small changes per
// channel are low-passed, jumps pass at once.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;     // blur_h_fs's result
uniform sampler2D prevTex; // the mask field of the last frame
uniform vec2 dir;          // one field texel along y
uniform float amin;        // frame-rate independent share of the new value
uniform float warm;        // 0 while the previous field is not valid yet

const float kSmallCentre = 0.204163689;
const vec2 kSmallPairWeight = vec2(0.304005360, 0.093912796);
const vec2 kSmallPairOffset = vec2(1.407333400, 3.294214972);
const float kLarge[8] = float[8](0.106115401, 0.102850573, 0.093646513, 0.080100107,
                                 0.064362244, 0.048583171, 0.034450627, 0.022949065);

// A texel of src, its row clamped to the texture as the sampler's clamp to the edge does.
vec4 texelAt(ivec2 t, int lastY) {
    return texelFetch(src, ivec2(t.x, clamp(t.y, 0, lastY)), 0);
}

void main() {
    // The wide taps and the centre fall on texel centres: unfiltered reads give the same.
    ivec2 t = ivec2(gl_FragCoord.xy);
    int lastY = textureSize(src, 0).y - 1;
    vec4 c = texelFetch(src, t, 0);
    float small = kSmallCentre * c.g;
    for (int k = 0; k < 2; ++k)
        small += kSmallPairWeight[k] * (texture(src, uv + dir * kSmallPairOffset[k]).g +
                                        texture(src, uv - dir * kSmallPairOffset[k]).g);
    float large = kLarge[0] * c.b;
    for (int i = 1; i <= 7; ++i)
        large += kLarge[i] *
                 (texelAt(t + ivec2(0, 3 * i), lastY).b + texelAt(t - ivec2(0, 3 * i), lastY).b);
    vec4 cur = vec4(c.r, small, large, c.a);

    vec4 prev = texelFetch(prevTex, t, 0);
    vec4 k = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(cur - prev)), 0.0, 1.0);
    // Before the previous field is valid the current one passes through.
    fragColor = warm > 0.5 ? mix(prev, cur, k) : cur;
}
