// Separable mask blur: g = small Gaussian (sigma 2 texels), b = large (sigma 12, stride 3).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;        // one field texel along the pass axis
uniform float passIndex; // 0 horizontal (reads r), 1 vertical (reads g and b)

void main() {
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    float small = 0.0;
    float smallSum = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        small += w * (horizontal ? t.r : t.g);
        smallSum += w;
    }

    float large = 0.0;
    float largeSum = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(3 * i));
        large += w * (horizontal ? t.r : t.b);
        largeSum += w;
    }

    fragColor = vec4(c.r, small / smallSum, large / largeSum, c.a);
}
