// Input copy: a frame whose look is not ready yet shows the clip as it stands, as valid
// premultiplied colour whatever the host's texture holds (float clips above 1, NaN, rgb
// over alpha).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main() {
    // Stop at the centres of the picture's edge texels: the host texture may be larger.
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    vec4 c = texture(inputTexture, clamp(uv * maxUV, halfTexel, maxUV - halfTexel));
    if (!finite4(c)) c = vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    fragColor = vec4(min(c.rgb, vec3(c.a)), c.a);
}
