// Reference for the tests (a pass text): the motion field as a draw of its own, reading the
// input a second time, before it moved into the mask pass (mask_motion_fs).
// Motion field: r = fading motion history, g = raw motion of this frame, b = luma.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex; // current motion element
uniform vec2 maxUV;
uniform vec2 fieldTexel;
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
    const vec2 kTaps[4] = vec2[4](vec2(-0.25, -0.25), vec2(0.25, -0.25), vec2(-0.25, 0.25),
                                  vec2(0.25, 0.25));
    float lc = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 tap = clamp(uv + kTaps[k] * fieldTexel, 0.0, 1.0) * maxUV;
        // The host texture may be larger than the picture: stop at the centres of the
        // picture's edge texels so filtering never blends in what lies beyond.
        tap = clamp(tap, inputHalfTexel, maxUV - inputHalfTexel);
        lc += dot(texture(inputTexture, tap).rgb, kLuma);
    }
    lc *= 0.25;

    vec4 p = texture(prevTex, uv);
    float t = mix(0.14, 0.012, sens);
    float raw = ramp(t, 2.5 * t + 0.02, abs(lc - p.b)) * warm;

    vec2 dx = vec2(fieldTexel.x, 0.0);
    vec2 dy = vec2(0.0, fieldTexel.y);
    float nb = 0.25 * (texture(prevTex, uv + dx).r + texture(prevTex, uv - dx).r +
                       texture(prevTex, uv + dy).r + texture(prevTex, uv - dy).r);
    // A little diffusion, then the per-frame fade: the trail spreads and never sticks.
    float history = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(history, raw, lc, 1.0);
}
