// Input stabiliser: steadied premultiplied copy of the input; only alpha is low-passed.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture; // whole host texture, no maxUV scaling
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    // Where the current pixel is nearly transparent its colour is noise; keep the last one.
    vec3 colour = vec3(0.0);
    if (c.a > 0.02) {
        colour = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        colour = p.rgb / p.a;
    }
    fragColor = vec4(colour * alpha, alpha);
}
