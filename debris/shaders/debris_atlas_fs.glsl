// Debris atlas capture: 12 x 8 tiles, one per piece (row 0 at the bottom). A piece born this
// frame freezes the square of the effect picture around its birth point (side 2 x size picture
// heights) into its tile; every other tile is copied from the previous atlas unchanged.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;     // effect output, premultiplied
uniform sampler2D prevAtlas; // current atlas, before this frame's capture
uniform sampler2D s0Tex;     // state just written: stage 0 (pos)
uniform sampler2D s2Tex;     // stage 2 (size, seed, spawned)
uniform float aspect;

const vec2 kTiles = vec2(12.0, 8.0);

void main() {
    ivec2 t = clamp(ivec2(floor(uv * kTiles)), ivec2(0), ivec2(11, 7));
    int i = t.y * 12 + t.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 o;
    if (S2.z < 0.5) {
        o = texture(prevAtlas, uv);
    } else {
        vec2 loc = fract(uv * kTiles) * 2.0 - 1.0;
        vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
        o = texture(fxTex, c + loc * S2.x * vec2(1.0 / max(aspect, 1e-3), 1.0));
    }
    fragColor = finite4(o) ? o : vec4(0.0);
}
