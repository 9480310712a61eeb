// Tracking signal for the physics pass, worked out once per field texel: its central
// differences and its change since the last frame. Sampled bilinearly at the physics pass's
// window points, each gives exactly (in real arithmetic) what differencing bilinear samples
// of the mask field there gives: between two texel centres both are linear. The target
// reaches three texels beyond the field on every side (the window's reach), where the
// sampler's clamp holds the signal at its edge value, so this holds up to the edges too.
// r, g: d signal / d uv across x and y; b: signal now minus signal last frame. 32-bit
// floats keep the rounding far below the flow's noise floor.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex; // mask field of this frame (g soft mask, a luma)
uniform sampler2D physVTex; // previous spring element (b, a = last frame's mask g, a)
uniform vec2 fieldTexel;

float signalAt(ivec2 t, ivec2 last) {
    vec4 f = texelFetch(fieldTex, clamp(t, ivec2(0), last), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

const int kMargin = 3; // texels beyond the field on each side

void main() {
    vec2 e = max(fieldTexel, vec2(1e-6));
    ivec2 t = ivec2(gl_FragCoord.xy) - kMargin;
    ivec2 last = textureSize(fieldTex, 0) - 1;
    // Neighbours beyond the edge read the edge texel, as the sampler's clamp does.
    float gx = (signalAt(t + ivec2(1, 0), last) - signalAt(t - ivec2(1, 0), last)) / (2.0 * e.x);
    float gy = (signalAt(t + ivec2(0, 1), last) - signalAt(t - ivec2(0, 1), last)) / (2.0 * e.y);
    vec4 v = texelFetch(physVTex, clamp(t, ivec2(0), last), 0);
    float change = signalAt(t, last) - (0.75 * v.b + 0.25 * v.a);
    fragColor = vec4(gx, gy, change, 0.0);
}
