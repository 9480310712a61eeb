// Orv PixelUnravel: a noise front sweeps the picture; behind it the picture turns into data
// (luminance-sized dots, small numbers in a 5 x 7 font, a sparse network of lines and
// nodes) in one pale tint, with a magenta glitch fringe flickering along the front.

// VELA helpers
// SETUP: uv and P at this pixel, and the input there: premultiplied s4, coverage a,
// straight colour s.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0);

// Blend with the untouched input o (premultiplied, read at uv) by Mix, light as a volume by
// Volume_3D, and guard the output as valid premultiplied colour.
vec4 finish(vec3 col, float alpha, vec4 o, vec2 uv) {
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
#if FX_REST
    // Drawn only while Volume_3D rests, where vol3D returns its colour.
    vec3 c = mix(orig, clamp(col, 0.0, 1.0), Mix);
#else
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
#endif
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
vec4 finish(vec3 col, float alpha, vec2 uv) {
    return finish(col, alpha, srcPM(uv), uv);
}
// end VELA helpers

// 5 x 7 pixel font: A-Z (0-25), 0-9 (26-35), blank, - ! . ? : / % + and a degree ring
// (36-45). Seven rows per glyph, top row first; bit 4 is the leftmost column.
const int FONT57[322] = int[322](
    14, 17, 17, 31, 17, 17, 17, // 0 A
    30, 17, 17, 30, 17, 17, 30, // 1 B
    14, 17, 16, 16, 16, 17, 14, // 2 C
    30, 17, 17, 17, 17, 17, 30, // 3 D
    31, 16, 16, 30, 16, 16, 31, // 4 E
    31, 16, 16, 30, 16, 16, 16, // 5 F
    14, 17, 16, 23, 17, 17, 15, // 6 G
    17, 17, 17, 31, 17, 17, 17, // 7 H
    14, 4, 4, 4, 4, 4, 14, // 8 I
    7, 2, 2, 2, 2, 18, 12, // 9 J
    17, 18, 20, 24, 20, 18, 17, // 10 K
    16, 16, 16, 16, 16, 16, 31, // 11 L
    17, 27, 21, 21, 17, 17, 17, // 12 M
    17, 17, 25, 21, 19, 17, 17, // 13 N
    14, 17, 17, 17, 17, 17, 14, // 14 O
    30, 17, 17, 30, 16, 16, 16, // 15 P
    14, 17, 17, 17, 21, 18, 13, // 16 Q
    30, 17, 17, 30, 20, 18, 17, // 17 R
    15, 16, 16, 14, 1, 1, 30, // 18 S
    31, 4, 4, 4, 4, 4, 4, // 19 T
    17, 17, 17, 17, 17, 17, 14, // 20 U
    17, 17, 17, 17, 17, 10, 4, // 21 V
    17, 17, 17, 21, 21, 21, 10, // 22 W
    17, 17, 10, 4, 10, 17, 17, // 23 X
    17, 17, 10, 4, 4, 4, 4, // 24 Y
    31, 1, 2, 4, 8, 16, 31, // 25 Z
    14, 17, 19, 21, 25, 17, 14, // 26 0
    4, 12, 4, 4, 4, 4, 14, // 27 1
    14, 17, 1, 2, 4, 8, 31, // 28 2
    31, 2, 4, 2, 1, 17, 14, // 29 3
    2, 6, 10, 18, 31, 2, 2, // 30 4
    31, 16, 30, 1, 1, 17, 14, // 31 5
    6, 8, 16, 30, 17, 17, 14, // 32 6
    31, 1, 2, 4, 8, 8, 8, // 33 7
    14, 17, 17, 14, 17, 17, 14, // 34 8
    14, 17, 17, 15, 1, 2, 12, // 35 9
    0, 0, 0, 0, 0, 0, 0, // 36 blank
    0, 0, 0, 31, 0, 0, 0, // 37 minus
    4, 4, 4, 4, 4, 0, 4, // 38 exclamation mark
    0, 0, 0, 0, 0, 12, 12, // 39 full stop
    14, 17, 1, 2, 4, 0, 4, // 40 question mark
    0, 12, 12, 0, 12, 12, 0, // 41 colon
    1, 2, 2, 4, 8, 8, 16, // 42 slash
    25, 26, 2, 4, 8, 11, 19, // 43 percent
    0, 4, 4, 31, 4, 4, 0, // 44 plus
    12, 18, 18, 12, 0, 0, 0 // 45 degree ring
);

// One pixel of a glyph; lp is 0..1 inside a cell of 6 x 8 font pixels, whose right column
// and bottom row are spacing.
float glyph57(vec2 lp, int code) {
    if (lp.x < 0.0 || lp.x >= 1.0 || lp.y < 0.0 || lp.y >= 1.0) return 0.0;
    ivec2 c = ivec2(floor(lp * vec2(6.0, 8.0)));
    if (c.x > 4 || c.y < 1 || c.y > 7) return 0.0;
    int row = FONT57[clamp(code, 0, 45) * 7 + (7 - c.y)];
    return float((row >> (4 - c.x)) & 1);
}

// The glyphs of a reading v's tens, units and tenths digits (v rounded to tenths).
vec3 numDigits(float v) {
    int iv = int(floor(v * 10.0 + 0.5));
    return vec3(26 + (iv / 100) % 10, 26 + (iv / 10) % 10, 26 + iv % 10);
}

// A reading drawn from its digit glyphs d: tens, units, a point, tenths, the degree ring and
// C, in cells 0.75 h wide and h high from org.
float numGlyphs(vec2 P, vec2 org, float h, vec3 d) {
    vec2 q = (P - org) / vec2(0.75 * h, h);
    float ci = floor(q.x);
    if (q.y < 0.0 || q.y >= 1.0 || ci < 0.0 || ci > 5.0) return 0.0;
    int i = int(ci);
    int g = 2; // C
    if (i == 0) g = int(d.x);
    else if (i == 1) g = int(d.y);
    else if (i == 2) g = 39; // full stop
    else if (i == 3) g = int(d.z);
    else if (i == 4) g = 45; // degree ring
    return glyph57(vec2(fract(q.x), q.y), g);
}

// A reading such as 45.0°C: the tens and units of v, a point, its tenths, the degree ring
// and C, in cells 0.75 h wide and h high from org.
float numC(vec2 P, vec2 org, float h, float v) {
    return numGlyphs(P, org, h, numDigits(v));
}

// Distance from p to the segment a-b; a zero-length segment gives the distance to a.
float sdSeg(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a;
    vec2 ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-8), 0.0, 1.0);
    return length(pa - ba * h);
}

// What is constant over a cell is worked out once per cell by the pre pass (fxPre), one
// texel per cell, and fetched per pixel; the front's noise, smooth over many pixels, on a
// fine grid of its own, read back filtered. Four grids, stacked in rows of the pre target:
// the dot cells (7 px), the number cells, the lattice cells and the front's, each covering
// the picture and a margin the ride on the body can reach (at most 0.04 of the picture).
const vec2 kNumberCell = vec2(0.09, 0.035);
const vec2 kLatticeCell = vec2(0.12);
// The front's grid: 0.0035 apart, or a pixel where pixels are larger. Its finest octave has
// a period of 0.024, so the filtered read stays within about 0.002 of the noise.
float frontCell() { return max(PX(), 0.0035); }

// First cell (xy) and cells across and up (zw) of a grid of cells c (P units).
ivec4 cellGrid(vec2 c) {
    vec2 ext = vec2(ASPECT(), 1.0);
    ivec2 lo = ivec2(floor(-0.04 * ext / c)) - 1;
    ivec2 hi = ivec2(floor(1.04 * ext / c)) + 1;
    return ivec4(lo, hi - lo + 1);
}

// The texel of cell id of `grid`, whose rows start at row0; empty without the pre target.
vec4 cellData(vec2 id, ivec4 grid, int row0) {
    if (fxMemory.y < 0.5) return vec4(0.0);
    ivec2 t = clamp(ivec2(id) - grid.xy, ivec2(0), grid.zw - 1);
    return texelFetch(preTex, t + ivec2(0, row0), 0);
}

// The noise of the front at P, before its sway. It drifts up with Speed.
float frontNoise(vec2 P) {
    return fbm2(P * 2.5 + vec2(0.0, time * Speed * 0.15));
}

// The front's noise at P, filtered between the centres of its grid's cells, whose rows
// start at row0. Without the pre target there is no front: the sway alone.
float frontNoiseAt(vec2 P, ivec4 grid, int row0) {
    if (fxMemory.y < 0.5) return 0.0;
    return texture(preTex, (P / frontCell() - vec2(grid.xy) + vec2(0.0, row0)) * preTexel).r;
}

// One texel of cell data:
//   dot cell:     the luminance at its centre, 1 where its centre is at least 0.3 opaque;
//   number cell:  1 where it shows a number this half second, and the glyphs of its digits;
//   lattice cell: where wired, its node and the right neighbour's node (P); else zero;
//   front cell:   the front's noise at its centre.
vec4 fxPre(vec2 uv) {
    ivec2 t = ivec2(gl_FragCoord.xy);
    ivec4 gd = cellGrid(vec2(7.0 * PX()));
    ivec4 gn = cellGrid(kNumberCell);
    ivec4 gk = cellGrid(kLatticeCell);
    int row = gd.w + gn.w + gk.w;
    if (t.y >= row) {
        vec2 fid = vec2(t - ivec2(0, row) + cellGrid(vec2(frontCell())).xy);
        return vec4(frontNoise((fid + 0.5) * frontCell()), 0.0, 0.0, 0.0);
    }
    if (t.y < gd.w) {
        float cs = 7.0 * PX();
        vec2 id = vec2(t + gd.xy);
        vec4 sc = srcPM(toUV((id + 0.5) * cs));
        float lum = sc.a > 1e-3 ? luma(sc.rgb / sc.a) : 0.0;
        return vec4(lum, step(0.3, sc.a), 0.0, 0.0);
    }
    if (t.y < gd.w + gn.w) {
        vec2 nid = vec2(t - ivec2(0, gd.w) + gn.xy);
        vec3 nh = hash32(nid + floor(time * 2.0));
        bool shown = nh.x < Numbers * 0.25 && maskAt(toUV((nid + 0.5) * kNumberCell)) > 0.5;
        return shown ? vec4(1.0, numDigits(floor(nh.y * 99999.0))) : vec4(0.0);
    }
    vec2 lid = vec2(t - ivec2(0, gd.w + gn.w) + gk.xy);
    vec3 lh = hash32(lid);
    vec2 na = (lid + 0.2 + 0.6 * lh.xy) * 0.12;
    vec2 nb = (lid + vec2(1.0, 0.0) + 0.2 + 0.6 * hash32(lid + vec2(1.0, 0.0)).xy) * 0.12;
    bool wired = lh.z <= Lines * 0.5 && maskAt(toUV(na)) >= 0.5;
    // No wired node lies at the origin: zero marks an unwired cell.
    return wired ? vec4(na, nb) : vec4(0.0);
}

void main() {
    SETUP
    float px = PX();

    // Dot grid of 7 px cells, dots sized by the luminance at the cell centre.
    ivec4 gd = cellGrid(vec2(7.0 * px));
    ivec4 gn = cellGrid(kNumberCell);
    ivec4 gk = cellGrid(kLatticeCell);
    float cs = 7.0 * px;

    // The front breathes by 0.15 with period 2 pi / Speed.
    float front = frontNoiseAt(P, cellGrid(vec2(frontCell())), gd.w + gn.w + gk.w) +
                  0.15 * sin(time * Speed);
    float dis = smoothstep(Dissolve - 0.04, Dissolve + 0.04, front);
    vec2 id = floor(P / cs);
    vec2 f = fract(P / cs) - 0.5;
    vec4 dc = cellData(id, gd, 0);

    // The data layer: mix() below gives it weight dis, so where dis is 0 the picture layer
    // passes unchanged and the layer is not worked out.
    vec4 data = vec4(0.0);
    if (dis > 0.0) {
        float dotm = (1.0 - smoothstep(0.18, 0.24, length(f) - dc.x * 0.12)) * dc.y * Dots;
        vec3 dataC = mix(vec3(0.9), vec3(0.75, 0.9, 1.0), Tint);

        // Numbers in 0.09 x 0.035 cells on the subject, changing twice a second.
        vec2 nid = floor(P / kNumberCell);
        vec4 nc = cellData(nid, gn, gd.w);
        float num = nc.x * numGlyphs(P, nid * kNumberCell + vec2(0.005, 0.01), 0.014, nc.yzw);

        // Lines and nodes on a 0.12 lattice: each wired cell draws from its node towards the
        // right neighbour's node, clipped at its own border. Unwired cells draw neither.
        vec4 lc = cellData(floor(P / 0.12), gk, gd.w + gn.w);
        float w = any(notEqual(lc, vec4(0.0))) ? 1.0 : 0.0;
        float ln = (1.0 - smoothstep(0.0, 1.1 * px, sdSeg(P, lc.xy, lc.zw))) * w;
        float node = (1.0 - smoothstep(2.0 * px, 3.0 * px, length(P - lc.xy) - px)) * w;
        float dataA = clamp(dotm + num + (ln + node * w) * 0.8, 0.0, 1.0);
        // Dots also fill the transparent gaps between opaque cells.
        data = outPM(dataC, dataA * max(a, dc.y));
    }

    // Glitch fringe: 4 px blocks near the front, half of them on, reshuffled 20 times a
    // second. Its weight 1 - band is 0 away from the front.
    float band = smoothstep(0.0, 0.06, abs(front - Dissolve));
    vec3 glitchEdge = vec3(0.0);
    if (band < 1.0)
        glitchEdge = vec3(1.0, 0.4, 0.9) * (1.0 - band) *
                     step(0.5, hash21(floor(P / (4.0 * px)) + floor(time * 20.0)));

    vec4 keep = outPM(s + glitchEdge * 0.6, a);
    vec4 res = mix(keep, data, dis);
    vec3 rc = res.a > 1e-4 ? clamp(res.rgb / res.a, 0.0, 1.0) : vec3(0.0);
    // The input at uv is s4: no second read.
    fragColor = finish(rc, res.a, s4, uv);
}
