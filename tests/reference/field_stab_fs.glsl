// Reference for the tests (a pass text): the mask field stabiliser as a draw of its own,
// before it moved into the vertical blur (mask_finish_fs).
// Mask field temporal stabiliser: low-passes small changes per channel, lets jumps through.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin; // frame-rate independent share of the new value
uniform float warm; // 0 while the previous field is not valid yet

void main() {
    vec4 cur = texture(curTex, uv);
    if (warm <= 0.5) {
        fragColor = cur;
        return;
    }
    vec4 prev = texture(prevTex, uv);
    vec4 k = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(cur - prev)), 0.0, 1.0);
    fragColor = mix(prev, cur, k);
}
