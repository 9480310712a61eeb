// Inertia low-pass: nine-tap golden-angle blur of the spring displacement, once per field
// texel, read back once per output pixel.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex; // physics element written this frame (ba = displacement)
uniform float aspYX;       // viewport height / width: keeps the disc round on the picture

void main() {
    vec2 sum = 2.0 * texture(physTex, clamp(uv, 0.0, 1.0)).ba;
    for (int k = 1; k <= 8; ++k) {
        float a = 2.39996 * float(k);
        float r = 0.04 * sqrt(float(k) / 8.0);
        vec2 offset = vec2(cos(a) * r * aspYX, sin(a) * r);
        sum += texture(physTex, clamp(uv + offset, 0.0, 1.0)).ba;
    }
    fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
