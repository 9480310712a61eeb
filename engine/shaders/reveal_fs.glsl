// Reveal field: per input pixel, r = motion trail, g = raw motion of this frame.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;  // this frame's stabilised input
uniform sampler2D prevTex; // last frame's stabilised input
uniform sampler2D histTex; // current reveal element
uniform vec2 texel;
uniform float thr;
uniform float decay; // per-frame share of the trail kept
uniform float warm;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

void main() {
    // Counting changed pixels in a 3x3 block rejects single-pixel noise and keying flicker.
    float n = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 p = uv + vec2(i, j) * texel;
            vec4 c = texture(curTex, p);
            vec4 q = texture(prevTex, p);
            float d = max(abs(dot(c.rgb, kLuma) - dot(q.rgb, kLuma)), 0.8 * abs(c.a - q.a));
            n += d >= thr ? 1.0 : 0.0;
        }
    }
    float raw = smoothstep(2.5, 5.0, n) * warm;

    vec2 dx = vec2(2.0 * texel.x, 0.0);
    vec2 dy = vec2(0.0, 2.0 * texel.y);
    float hb = 0.5 * texture(histTex, uv).r +
               0.125 * (texture(histTex, uv + dx).r + texture(histTex, uv - dx).r +
                        texture(histTex, uv + dy).r + texture(histTex, uv - dy).r);
    float trail = max(raw, hb * decay);
    fragColor = vec4(trail, raw, 0.0, 1.0);
}
