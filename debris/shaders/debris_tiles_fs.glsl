// Debris tile lists: one texel per screen tile, bit i of (x, y, z) set when piece i may
// touch a pixel of the tile, so the render tests only those pieces; w is 0 when every listed
// piece is there only for its floor shadow. Conservative: the
// tile grows by two pixels and the cull circle by a little; a piece is listed where the
// tile meets both its cull circle and its coverage box, a piece of unknown reach in every
// tile. The floor shadow is the largest of the pieces' shadows: in tiles that reach the
// floor band a caster is listed within its shadow's x reach unless, everywhere in the
// tile, its shadow stays below the smallest value another caster's shadow takes there.
in vec2 uv;
out uvec4 bits;

uniform sampler2D boundsTex; // the live list: one column per piece, three rows
uniform vec2 tileUV;         // one tile in uv
uniform vec2 pixelUV;        // one output pixel in uv
uniform float aspect;

// Distances from c to the nearest and the farthest point of [lo, hi].
vec2 span(float c, float lo, float hi) {
    return vec2(max(max(lo - c, c - hi), 0.0), max(abs(lo - c), abs(hi - c)));
}

void main() {
    vec2 t = floor(gl_FragCoord.xy);
    vec2 lo = t * tileUV - 2.0 * pixelUV;
    vec2 hi = (t + 1.0) * tileUV + 2.0 * pixelUV;
    float asp = max(aspect, 1e-3);
    vec2 loP = vec2(lo.x * asp, lo.y), hiP = vec2(hi.x * asp, hi.y);
    bool floorBand = lo.y < 0.08;

    // Shadows fall only on pixels of the band; its part of the tile, as distances from the
    // shadow's line at y = 0.03, scaled as the render scales them.
    vec2 dy = span(0.03, lo.y, min(hi.y, 0.08)) * 5.0;
    float floorLeast = 0.0; // a lower bound of the floor shadow on every band pixel
    if (floorBand) {
        for (int i = 0; i < 96; ++i) {
            int flags = int(texelFetch(boundsTex, ivec2(i, 0), 0).a + 0.5);
            if ((flags & 6) != 2) continue;
            vec4 sh = texelFetch(boundsTex, ivec2(i, 2), 0);
            if (sh.z < 0.0) continue;
            vec2 dx = span(sh.x, loP.x, hiP.x);
            float least = exp(-(dx.y * dx.y + dy.y * dy.y) / sh.y * 1.001 - 1e-6) * sh.z * 0.99;
            floorLeast = max(floorLeast, least);
        }
    }

    uvec3 set = uvec3(0u);
    uint covered = 0u; // 1 when some piece is listed for more than its shadow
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
        if (near) covered = 1u;
        if (!near && (flags & 2) != 0 && floorBand) {
            vec4 sh = texelFetch(boundsTex, ivec2(i, 2), 0);
            vec2 dx = span(sh.x, loP.x, hiP.x);
            float most = exp(-(dx.x * dx.x + dy.x * dy.x) / sh.y * 0.999) * sh.z * 1.01 + 1e-30;
            near = sh.z < 0.0 || (dx.x <= sh.w && !(most < floorLeast));
        }
        if (near) {
            uint bit = 1u << uint(i & 31);
            if (i < 32) set.x |= bit;
            else if (i < 64) set.y |= bit;
            else set.z |= bit;
        }
    }
    bits = uvec4(set, covered);
}
