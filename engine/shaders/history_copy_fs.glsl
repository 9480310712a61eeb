// History copy: the visible part of the frame's input into one history slot.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main() {
    // Stop at the centres of the picture's edge texels: the host texture may be larger.
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    fragColor = texture(inputTexture, clamp(uv * maxUV, halfTexel, maxUV - halfTexel));
}
