// Mask pass: keys the subject out of the input into (coverage, 0, 0, premultiplied luma).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode; // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

void main() {
    vec2 inputHalfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    // Four bilinear taps a quarter texel apart cover the input pixels under the field texel.
    const vec2 kTaps[4] = vec2[4](vec2(-0.25, -0.25), vec2(0.25, -0.25), vec2(-0.25, 0.25),
                                  vec2(0.25, 0.25));
    int mode = int(maskMode + 0.5);
    float coverage = 0.0;
    float luma = 0.0;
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
    }
    fragColor = vec4(coverage * 0.25, 0.0, 0.0, luma * 0.25);
}
