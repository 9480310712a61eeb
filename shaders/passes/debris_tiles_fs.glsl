// Debris tile lists: one texel per screen tile, bit i of (x, y, z) set when piece i may
// touch a pixel of the tile, so the render tests only those pieces. Conservative: the
// tile grows by two pixels and the cull circle by a little; a piece is listed where the
// tile meets both its cull circle and its coverage box, a shadow caster in tiles that reach
// the floor band within its shadow's x range, a piece of unknown reach in every tile.
in vec2 uv;
out uvec4 bits;

uniform sampler2D boundsTex; // the live list: one column per piece, three rows
uniform vec2 tileUV;         // one tile in uv
uniform vec2 pixelUV;        // one output pixel in uv
uniform float aspect;

void main() {
    vec2 t = floor(gl_FragCoord.xy);
    vec2 lo = t * tileUV - 2.0 * pixelUV;
    vec2 hi = (t + 1.0) * tileUV + 2.0 * pixelUV;
    float asp = max(aspect, 1e-3);
    vec2 loP = vec2(lo.x * asp, lo.y), hiP = vec2(hi.x * asp, hi.y);
    bool floorBand = lo.y < 0.08;

    uvec3 set = uvec3(0u);
    for (int i = 0; i < 96; ++i) {
        vec4 b = texelFetch(boundsTex, ivec2(i, 0), 0);
        int flags = int(b.a + 0.5);
        bool near = false;
        if ((flags & 4) != 0) {
            near = true;
        } else if ((flags & 1) != 0) {
            vec2 d = max(max(loP - b.xy, b.xy - hiP), vec2(0.0));
            vec4 box = texelFetch(boundsTex, ivec2(i, 1), 0);
            near = length(d) <= b.z * 1.0001 + 1e-5 && all(lessThanEqual(box.xy, hiP)) &&
                   all(lessThanEqual(loP, box.zw));
        }
        if (!near && (flags & 2) != 0 && floorBand) {
            vec2 shadowX = texelFetch(boundsTex, ivec2(i, 2), 0).xy;
            near = shadowX.x <= hiP.x && loP.x <= shadowX.y;
        }
        if (near) {
            uint bit = 1u << uint(i & 31);
            if (i < 32) set.x |= bit;
            else if (i < 64) set.y |= bit;
            else set.z |= bit;
        }
    }
    bits = uvec4(set, 0u);
}
