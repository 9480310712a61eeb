// Mask pass and motion field in one draw, from one read of the input: attachment 0 the raw
// mask (coverage, 0, 0, premultiplied luma), attachment 1 the motion field (fading motion
// history, raw motion of this frame, luma).
in vec2 uv;
layout(location = 0) out vec4 maskOut;
layout(location = 1) out vec4 motionOut;

uniform sampler2D inputTexture;
uniform sampler2D prevTex; // current motion element
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode; // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;
uniform float sens;
uniform float decay; // per-frame share of the history kept
uniform float warm;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

// smoothstep with the lower edge as a hard step when the edges meet or cross: the upper edge
// follows `sens`, and GLSL leaves smoothstep undefined (often NaN) for e0 >= e1.
float ramp(float e0, float e1, float x) {
    float t = clamp((x - e0) / max(e1 - e0, 1e-6), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void main() {
    vec2 inputHalfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    // Four bilinear taps a quarter texel apart cover the input pixels under the field texel.
    const vec2 kTaps[4] = vec2[4](vec2(-0.25, -0.25), vec2(0.25, -0.25), vec2(-0.25, 0.25),
                                  vec2(0.25, 0.25));
    int mode = int(maskMode + 0.5);
    float coverage = 0.0;
    float luma = 0.0;
    float lc = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 tap = clamp(uv + kTaps[k] * fieldTexel, 0.0, 1.0) * maxUV;
        // The host texture may be larger than the picture: stop at the centres of the
        // picture's edge texels so filtering never blends in what lies beyond.
        tap = clamp(tap, inputHalfTexel, maxUV - inputHalfTexel);
        vec4 c = texture(inputTexture, tap);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = dot(s, kLuma);
        float cov = 1.0;
        if (mode == 0) {
            cov = c.a;
        } else if (mode == 1) {
            // Fully transparent pixels carry no colour worth keying.
            cov = c.a < 1e-4 ? 0.0 : smoothstep(lumaKey - 0.04, lumaKey + 0.04, y);
        }
        coverage += cov;
        luma += y * c.a;
        // The motion field's luma is of the colour as given, premultiplied.
        lc += dot(c.rgb, kLuma);
    }
    maskOut = vec4(coverage * 0.25, 0.0, 0.0, luma * 0.25);
    lc *= 0.25;

    // The history taps fall on texel centres: unfiltered reads, clamped to the edge as the
    // sampler does, give the same.
    ivec2 c = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(prevTex, 0) - 1;
    vec4 p = texelFetch(prevTex, c, 0);
    float t = mix(0.14, 0.012, sens);
    float raw = ramp(t, 2.5 * t + 0.02, abs(lc - p.b)) * warm;

    float nb = 0.25 * (texelFetch(prevTex, ivec2(min(c.x + 1, last.x), c.y), 0).r +
                       texelFetch(prevTex, ivec2(max(c.x - 1, 0), c.y), 0).r +
                       texelFetch(prevTex, ivec2(c.x, min(c.y + 1, last.y)), 0).r +
                       texelFetch(prevTex, ivec2(c.x, max(c.y - 1, 0)), 0).r);
    // A little diffusion, then the per-frame fade: the trail spreads and never sticks.
    float history = max(raw, mix(p.r, nb, 0.5) * decay);
    motionOut = vec4(history, raw, lc, 1.0);
}
