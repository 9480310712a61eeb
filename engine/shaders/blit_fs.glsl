// Blit: copies a scaled render up to the host framebuffer; linear filtering does the scaling.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main() {
    fragColor = texture(src, uv);
}
