// OrvFX common
// The shared vocabulary of every effect program: coordinate spaces, sine-free hashes and
// noise, input and mask access, the engine's analysis fields and memory textures, and
// valid premultiplied output. Placed after the engine's inputs (effect_inputs), the
// parameter uniforms and the safe maths, and redirected to the guarded maths like the
// effect body. Holds no main.
//
// uv space: 0..1 over the visible picture, origin bottom left; uv * maxUV is the input
// texture coordinate. P space: uv with x scaled by ASPECT(), so the picture is 1 high and
// distances are isotropic. Every sampler below clamps its position to the picture.

#define PI 3.14159265359
#define TAU 6.28318530718


// --- coordinates ---------------------------------------------------------------------------

// A zero-height target counts as one pixel high, so nothing divides by zero.
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
// Counter-clockwise by a radians.
mat2 rot2(float a) {
    float c = cos(a), s = sin(a);
    return mat2(c, s, -s, c);
}

// --- hashes: multiply, add and fract only, so every driver gives the same values ----------

float hash11(float p) {
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}
float hash21(vec2 p) {
    vec3 q = fract(p.xyx * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
vec2 hash22(vec2 p) {
    vec3 q = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract((q.xx + q.yz) * q.zy);
}
vec3 hash32(vec2 p) {
    vec3 q = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yzz) * q.zyx);
}

// --- noise ---------------------------------------------------------------------------------

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float bottom = mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x);
    float top = mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x);
    return mix(bottom, top, u.y);
}

// 3D simplex noise after Ashima Arts: a permutation polynomial instead of a table, and
// gradients from a 7 x 7 grid folded onto an octahedron.
vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
// ((34x + 1) x) mod 289 permutes 0..288.
vec4 _perm(vec4 x) { return _m289((x * 34.0 + 1.0) * x); }
// First-order Taylor inverse square root around the gradients' squared lengths.
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v) {
    const float G3 = 1.0 / 6.0; // unskew
    const float F3 = 1.0 / 3.0; // skew
    const float N7 = 0.142857142857; // 1/7

    // The simplex cell and the offset from its first corner.
    vec3 c = floor(v + dot(v, vec3(F3)));
    vec3 x0 = v - c + dot(c, vec3(G3));

    // The middle two corners, by the ordering of the offset's components.
    vec3 ge = step(x0.yzx, x0.xyz);
    vec3 lt = 1.0 - ge;
    vec3 c1 = min(ge, lt.zxy);
    vec3 c2 = max(ge, lt.zxy);
    vec3 x1 = x0 - c1 + G3;
    vec3 x2 = x0 - c2 + F3;
    vec3 x3 = x0 - 0.5; // x0 - 1 + 3 * G3

    // A permutation value per corner, one axis at a time.
    c = _m289(c);
    vec4 h = _perm(c.z + vec4(0.0, c1.z, c2.z, 1.0));
    h = _perm(h + c.y + vec4(0.0, c1.y, c2.y, 1.0));
    h = _perm(h + c.x + vec4(0.0, c1.x, c2.x, 1.0));

    // Gradient per corner: a point of a 7 x 7 grid over [-1, 1]^2, lifted to the
    // octahedron |x| + |y| + |z| = 1 and folded back where it falls below.
    vec4 j = h - 49.0 * floor(h * N7 * N7);
    vec4 gi = floor(j * N7);
    vec4 gj = floor(j - 7.0 * gi);
    vec4 gx = gi * (2.0 * N7) + (0.5 * N7 - 1.0);
    vec4 gy = gj * (2.0 * N7) + (0.5 * N7 - 1.0);
    vec4 gz = 1.0 - abs(gx) - abs(gy);
    vec4 below = step(gz, vec4(0.0));
    gx -= (floor(gx) * 2.0 + 1.0) * below;
    gy -= (floor(gy) * 2.0 + 1.0) * below;

    vec3 g0 = vec3(gx.x, gy.x, gz.x);
    vec3 g1 = vec3(gx.y, gy.y, gz.y);
    vec3 g2 = vec3(gx.z, gy.z, gz.z);
    vec3 g3 = vec3(gx.w, gy.w, gz.w);
    vec4 k = _tis(vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)));
    g0 *= k.x;
    g1 *= k.y;
    g2 *= k.z;
    g3 *= k.w;

    // Radial kernel (0.6 - d^2)^4 per corner.
    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    m = m * m;
    return 42.0 * dot(m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}

// Five octaves of value noise, each rotated and shifted off the last one's lattice. The
// amplitudes sum to 0.96875, so the result stays in [0, 1].
float fbm2(vec2 p) {
    float sum = 0.0;
    float amp = 0.5;
    mat2 r = rot2(0.5);
    for (int i = 0; i < 5; ++i) {
        sum += amp * vnoise(p);
        p = r * p * 2.03 + 11.7;
        amp *= 0.5;
    }
    return sum / 0.96875;
}

float fbm3(vec3 p) {
    float sum = 0.0;
    float amp = 0.5;
    for (int i = 0; i < 4; ++i) {
        sum += amp * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        amp *= 0.5;
    }
    return 0.5 + 0.5 * sum / 0.9375;
}

// --- colour --------------------------------------------------------------------------------

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
    float s = clamp(t, 0.0, 1.0) * 3.0;
    if (s < 1.0) return mix(a, b, s);
    if (s < 2.0) return mix(b, c, s - 1.0);
    return mix(c, d, s - 2.0);
}

vec3 hex(int h) { return vec3((h >> 16) & 255, (h >> 8) & 255, h & 255) / 255.0; }

// --- input and mask ------------------------------------------------------------------------

vec4 srcPM(vec2 p) {
    // Stop at the centres of the picture's edge texels: a bilinear read right at maxUV
    // would take half a texel from the unused part of a larger host texture.
    vec2 lo = 0.5 / vec2(textureSize(inputTexture, 0));
    vec2 hi = max(maxUV - lo, lo);
    return texture(inputTexture, clamp(clamp(p, 0.0, 1.0) * maxUV, lo, hi));
}

vec3 srcRGB(vec2 p) {
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

// The subject as the user keys it: everything ("Full Frame"), a luma key, or the alpha.
float maskAt(vec2 p) {
    if (Scope < 0.5) return 1.0; // before the read: the whole picture needs none
    vec4 c = srcPM(p);
    int m = int(Mask_Source + 0.5);
    if (m == 1) {
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        // Transparent pixels never pass the key.
        float covered = c.a >= 1e-4 ? 1.0 : 0.0;
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s)) * covered;
    }
    return c.a;
}

// --- analysis fields and memory ------------------------------------------------------------

vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// Central difference over three field texels, per uv; points to larger values, which for
// the mask channels is into the person. Zero on a flat field: test before normalising.
vec2 fieldGrad(vec2 p, int ch) {
    vec2 e = fieldTexel * 1.5;
    int k = clamp(ch, 0, 3);
    float dx = field(p + vec2(e.x, 0.0))[k] - field(p - vec2(e.x, 0.0))[k];
    float dy = field(p + vec2(0.0, e.y))[k] - field(p - vec2(0.0, e.y))[k];
    return vec2(dx / (2.0 * e.x), dy / (2.0 * e.y));
}

vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

// The memories read as empty (zero) where the engine has none to give (fxMemory).
vec4 stateAt(vec2 p) {
    if (fxMemory.z < 0.5) return vec4(0.0);
    return texture(stateTex, clamp(p, 0.0, 1.0));
}
// Unfiltered, so per-cell data survives: the texel of `tex` under p.
vec4 texelUnder(sampler2D tex, vec2 p) {
    ivec2 s = textureSize(tex, 0);
    return texelFetch(tex, ivec2(clamp(p * vec2(s), vec2(0.0), vec2(s - 1))), 0);
}
vec4 stateCell(vec2 p) {
    if (fxMemory.z < 0.5) return vec4(0.0);
    return texelUnder(stateTex, p);
}

vec4 preAt(vec2 p) {
    if (fxMemory.y < 0.5) return vec4(0.0);
    return texture(preTex, clamp(p, 0.0, 1.0));
}
vec4 preCell(vec2 p) {
    if (fxMemory.y < 0.5) return vec4(0.0);
    return texelUnder(preTex, p);
}

vec4 echoAt(int i, vec2 p) {
    if (fxMemory.x < 0.5) return vec4(0.0);
    vec2 q = clamp(p, 0.0, 1.0);
    if (i == 0) return texture(echoTex0, q);
    if (i == 1) return texture(echoTex1, q);
    if (i == 2) return texture(echoTex2, q);
    return texture(echoTex3, q);
}

// The frame's input as the history ring would hold it (effects that keep it, EnableHistory).
vec4 echoNowAt(vec2 p) {
    if (fxMemory.x < 0.5) return vec4(0.0);
    return texture(echoNow, clamp(p, 0.0, 1.0));
}

// --- output --------------------------------------------------------------------------------

vec4 outPM(vec3 c, float a) {
    float k = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * k, k);
}

// The last step of every effect. Hosts composite premultiplied colour: rgb above a shows
// as bright fringes, and a NaN in any channel blanks the whole pixel. The exponent test
// catches NaN and infinity even where a driver folds isnan away.
vec4 safePM(vec4 c) {
    uvec4 e = floatBitsToUint(c) & 0x7f800000u;
    if (any(equal(e, uvec4(0x7f800000u)))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// end common

// Body motion in P space; the stored velocity carries the gain 1.6 of every consumer.
vec2 bodyVelP(vec2 p) {
    vec2 v = bodyVel(p) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}
// Spring lag and overshoot in P space, scaled by the Inertia parameter.
vec2 inertiaP(vec2 p) {
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// A premultiplied overlay onto a straight colour with its own coverage; the result stays
// straight, so soft overlay edges over transparent parts keep their colour.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}
