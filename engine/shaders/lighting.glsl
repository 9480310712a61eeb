// OrvFX lighting: volume lighting (vol3D, vol3DPM) and studio 3D (make3DPM with its
// outline tube rimTube3). Appended to the common library. The blurred mask field is read as
// an inflated height field; lights live in a frame with x right, y up, z to the viewer.

// Slopes of the surface around uv over two field texels, as raw differences: the body
// (mostly the wide blur), the picture's luma relief (on the person only) and the
// silhouette edge.
void _surfaceSlopes(vec2 uv, out vec4 F, out vec2 gB, out vec2 gL, out vec2 gM) {
    vec2 e = fieldTexel * 2.0;
    F = field(uv);
    vec4 fx1 = field(uv + vec2(e.x, 0.0));
    vec4 fx0 = field(uv - vec2(e.x, 0.0));
    vec4 fy1 = field(uv + vec2(0.0, e.y));
    vec4 fy0 = field(uv - vec2(0.0, e.y));
    gB = vec2((0.65 * fx1.b + 0.35 * fx1.g) - (0.65 * fx0.b + 0.35 * fx0.g),
              (0.65 * fy1.b + 0.35 * fy1.g) - (0.65 * fy0.b + 0.35 * fy0.g));
    gL = F.r >= 0.2 ? vec2(fx1.a - fx0.a, fy1.a - fy0.a) : vec2(0.0);
    gM = vec2(fx1.r - fx0.r, fy1.r - fy0.r);
}

// Straight colour in and out. Normalised so that a flat surface keeps its colour: only
// curvature, relief and the outline change the picture.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
    if (amt <= 0.001) return col;
    vec4 F;
    vec2 gB, gL, gM;
    _surfaceSlopes(uv, F, gB, gL, gM);
    vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);
    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    // Deep inside (or a full-frame mask) nothing is occluded.
    float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);
    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt) {
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// A glossy tube along the iso-line cb of the wide blur (0.5 is the outline), with a round
// cross-section and a slowly drifting lumpiness. Premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy) {
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + 0.2 * inset;
    vec2 pp = uv * vec2(ASPECT(), 1.0);
    float nz = (fbm2(pp * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;
    float w = 1.0 - abs(field(uv).b - cb) / hw + nz;
    // Most pixels are off the tube and leave here.
    if (w <= 0.0) return vec4(0.0);
    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz) * 0.6, 1.0));
    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = (1.0 - N.z) * (1.0 - N.z);
    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// The flat effect output as a lit studio object: a dome over the body with the picture's
// relief, three lights, clear coat and Fresnel rim, filmic tone-mapping, a tube of the
// effect's own colours along the outline and drop and contact shadows behind it.
// Deliberately unguarded: the saturation and the tube's highlight may leave rgb above a.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
    vec4 F;
    vec2 gB, gL, gM;
    _surfaceSlopes(uv, F, gB, gL, gM);
    vec3 N = normalize(vec3(-(7.5 * gB + 2.2 * gL) * relief, 1.0));
    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings against the body's motion, so reflections slide as on a
    // turning object.
    vec2 bv = bodyVel(uv) * 1.6;
    const vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));
    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    float nh = max(dot(N, normalize(Lk + V)), 0.0);
    float coat = pow(nh, 110.0);
    float broad = pow(nh, 14.0);
    float ao = 0.55 + 0.45 * smoothstep(0.45, 0.92, F.b);

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao +
               vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad) +
               mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-1.7 * lit);
    float grey = luma(lit);
    lit = grey + 1.18 * (lit - grey);
    vec4 r = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

    // Outline tube in the effect's own colour, or the input's a little inside the body.
    vec2 g = fieldGrad(uv, 2);
    vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    vec4 tube = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(tube, r);

    // Shadows fall below and to the right: a soft drop shadow and a tight contact shadow,
    // only where figure and tube leave the picture transparent.
    float sh = 0.55 * smoothstep(0.05, 0.55, field(uv + vec2(-0.02, 0.032)).b) +
               0.35 * smoothstep(0.3, 0.6, field(uv + vec2(-0.004, 0.006)).b);
    return over(res, vec4(0.0, 0.0, 0.0, min(sh * shadow, 0.9) * (1.0 - res.a)));
}
