// Orv EchoTrail: the performer leaves up to four echoes of themselves behind as they move,
// taken from the history ring at "Delay" spacing, tinted from the new to the old colour,
// pushed along the body's velocity and fading with age. A haze (the state pass) is fed where
// the body's outline moves, carried along the body's velocity and decays; it trails between
// the echoes, lit by a soft glow of the picture (the pre pass). A still performer shows
// nothing but the input.

// The two ends of the trail's gradient: newest echo, oldest echo.
const vec3 kNewTint = vec3(0.18, 0.86, 1.00);
const vec3 kOldTint = vec3(0.98, 0.22, 0.80);

// A parameter within its range. Hosts may send anything: NaN takes the low end.
float knob(float x, float lo, float hi) {
    if ((floatBitsToUint(x) & 0x7fffffffu) > 0x7f800000u) return lo;
    return clamp(x, lo, hi);
}

// Seconds between captures, as the engine spaces them.
float captureSpacing() { return knob(Delay, 0.02, 1e30); }

// Body velocity in uv per second, with the gain every consumer applies.
vec2 bodyVelocity(vec2 p) { return bodyVel(p) * 1.6; }

// The body's velocity around p, averaged over a tenth of the picture so an echo moves as
// one piece rather than warping limb by limb.
vec2 broadVelocity(vec2 p) {
    vec2 sum = bodyVelocity(p);
    for (int k = 0; k < 8; ++k) {
        float ang = 0.785398 * float(k);
        float r = k < 4 ? 0.05 : 0.1;
        sum += bodyVelocity(p + vec2(cos(ang) * r / ASPECT(), sin(ang) * r));
    }
    return sum / 9.0;
}

// How much of a premultiplied colour belongs to the subject: all of it in "Full Frame" and
// with the alpha key (premultiplied alpha already is the key), the luma key otherwise.
float subjectKey(vec4 c) {
    if (Scope < 0.5 || int(Mask_Source + 0.5) != 1) return 1.0;
    if (c.a < 1e-4) return 0.0;
    return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(c.rgb / c.a));
}

// --- glow: the pre pass ----------------------------------------------------------------------

// The picture blurred over a wide disc (premultiplied): 24 golden-angle taps, nearer taps
// weighted more. Drawn at reduced size, so the wide reach is cheap.
vec4 fxPre(vec2 uv) {
    const float kRadius = 0.09; // picture heights
    vec4 sum = vec4(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 24; ++k) {
        float r = kRadius * sqrt((float(k) + 0.5) / 24.0);
        float ang = 2.39996 * float(k);
        vec2 off = vec2(cos(ang) * r / ASPECT(), sin(ang) * r);
        float w = 1.0 - 0.6 * r / kRadius;
        sum += srcPM(uv + off) * w;
        wsum += w;
    }
    return sum / wsum;
}

// --- haze: the state pass --------------------------------------------------------------------
// r: density; g: the part of it fed recently, which decays faster (g / r: how fresh);
// b, a: this frame's broad body velocity for the echoes, made here once at the state's
// reduced size rather than per output pixel, and offset to stay positive.

const float kVelocityOffset = 8.0; // uv per second, beyond the physics field's clamp

vec4 fxState(vec2 uv) {
    float dt = clamp(stateDt, 1.0 / 240.0, 1.0 / 15.0);
    vec2 v = bodyVelocity(uv);
    // Carried along the body's velocity, with wisps from a slowly changing value-noise flow
    // whose displacement grows with the square root of the step, like any turbulence.
    vec2 P = toP(uv) * 9.0;
    vec2 n = vec2(vnoise(P + time * 0.7), vnoise(P - time * 0.6 + 17.0)) - 0.5;
    vec2 src = uv - v * dt - n * 0.03 * sqrt(dt);
    vec4 prev = stateAt(src);
    vec2 e = stateTexel;
    vec4 around = 0.25 * (stateAt(src + vec2(e.x, 0.0)) + stateAt(src - vec2(e.x, 0.0)) +
                          stateAt(src + vec2(0.0, e.y)) + stateAt(src - vec2(0.0, e.y)));
    // Spreads a little every second, whatever the frame rate.
    prev = mix(prev, around, 1.0 - exp(-8.0 * dt));

    float rate = mix(0.6, 4.5, knob(Fade, 0.0, 1.0)); // per second
    float density = prev.r * exp(-rate * dt);
    float fresh = prev.g * exp(-(rate + 3.0) * dt);

    // Fed where the outline moves: the edge of the subject (or of the luma, full frame)
    // times how fast the body moves there.
    vec2 g = 0.75 * fieldGrad(uv, 1) + 0.25 * fieldGrad(uv, 3);
    float edge = clamp(length(g) * 0.012, 0.0, 1.0);
    float moving = smoothstep(0.06, 0.6, length(v));
    float feed = edge * moving * 16.0 * dt;
    density = min(density + feed, 4.0);
    fresh = min(fresh + feed, density);
    return vec4(density, fresh, broadVelocity(uv) + kVelocityOffset);
}

// --- the look --------------------------------------------------------------------------------

// The current input as the history ring holds it: the ring's copy read at its texel centres,
// then filtered back up like an echo. A still picture matches its echoes to the ring's 8
// bits, so it leaves no trail.
vec4 inputAsEcho(vec2 p) {
    vec2 size = vec2(textureSize(echoTex0, 0));
    vec2 t = clamp(p, 0.0, 1.0) * size - 0.5;
    vec2 f = fract(t);
    vec2 c0 = clamp(floor(t), vec2(0.0), size - 1.0);
    vec2 c1 = clamp(floor(t) + 1.0, vec2(0.0), size - 1.0);
    vec4 a = srcPM((vec2(c0.x, c0.y) + 0.5) / size);
    vec4 b = srcPM((vec2(c1.x, c0.y) + 0.5) / size);
    vec4 c = srcPM((vec2(c0.x, c1.y) + 0.5) / size);
    vec4 d = srcPM((vec2(c1.x, c1.y) + 0.5) / size);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// How far the picture has no transparency anywhere, when the subject is keyed by alpha: 1 for
// an opaque clip, whose alpha key holds the whole picture, 0 for keyed footage. Read from the
// mask's wide blur, which any transparent patch nearby pulls below one: here first, so keyed
// footage mostly answers at once, then on a coarse grid over the picture.
float opaqueInput(vec2 uv) {
    if (Scope < 0.5 || int(Mask_Source + 0.5) != 0) return 0.0;
    float least = field(uv).b;
    for (int k = 0; k < 8 && least > 0.97; ++k)
        least = min(least, field((vec2(k % 4, k / 4) + 0.5) / vec2(4.0, 2.0)).b);
    return smoothstep(0.97, 0.995, least);
}

// Median of five, per channel.
vec4 median5(vec4 a, vec4 b, vec4 c, vec4 d, vec4 e) {
    vec4 lo = max(min(a, b), min(c, d));
    vec4 hi = min(max(a, b), max(c, d));
    return max(min(lo, hi), min(max(lo, hi), e));
}

// On an opaque picture the performers are what moves: how far the picture at p differs from
// what it holds most of the time, the median of itself and the ring's four past frames.
// While someone walks past, the scene behind them holds that majority; someone who stands
// still becomes the scene. Without a ring nothing is known to move: all of it is subject.
float movingAt(vec2 p) {
    if (fxMemory.x < 0.5) return 1.0;
    vec4 now = inputAsEcho(p);
    vec4 scene = median5(now, echoAt(0, p), echoAt(1, p), echoAt(2, p), echoAt(3, p));
    vec4 d = abs(now - scene);
    return smoothstep(0.03, 0.1, max(max(d.r, d.g), d.b));
}

// Echo i at q as a ghost, premultiplied: its body recoloured along the gradient at t (0
// newest, 1 oldest) keeping its shading, see-through, inside a bright outline of the gradient
// colour taken from the echo's own alpha edge.
vec4 ghost(int i, vec2 q, vec4 e, float t, float amount) {
    vec3 g = mix(kNewTint, kOldTint, clamp(t, 0.0, 1.0));
    vec3 s = e.a > 1e-4 ? e.rgb / e.a : vec3(0.0);
    vec3 body = clamp(mix(s, g * (0.55 + 1.0 * luma(s)), amount), 0.0, 1.0);
    // One-sided differences over 2.5 pixels: two reads where a centred pair would take four.
    vec2 dx = vec2(2.5 / resolution.x, 0.0), dy = vec2(0.0, 2.5 / resolution.y);
    float rim = length(vec2(echoAt(i, q + dx).a - e.a, echoAt(i, q + dy).a - e.a));
    rim = clamp(rim * 1.8, 0.0, 1.0) * amount;
    vec4 inside = vec4(body, 1.0) * e.a * mix(1.0, 0.6, amount);
    vec3 line = clamp(mix(g, vec3(1.0), 0.25), 0.0, 1.0);
    return over(vec4(line, 1.0) * rim, inside);
}

// The haze at uv, premultiplied: the gradient by freshness, lit by the glow of the picture.
vec4 hazeAt(vec2 uv) {
    float amount = knob(Haze, 0.0, 1.0);
    vec4 st = stateAt(uv);
    float density = max(st.r, 0.0);
    float alpha = (1.0 - exp(-density * 3.0)) * amount * 0.9;
    if (alpha <= 1e-4) return vec4(0.0);
    float freshness = clamp(st.g / max(density, 1e-4), 0.0, 1.0);
    vec4 glow = preAt(uv);
    float glowAmount = knob(Glow, 0.0, 1.0);
    vec3 glowColour = glow.a > 1e-3 ? glow.rgb / glow.a : vec3(0.0);
    vec3 col = mix(kOldTint, kNewTint, freshness);
    col = mix(col, glowColour * 1.4, glowAmount * glow.a * 0.6);
    col *= 0.8 + glowAmount * (0.4 + 1.5 * glow.a);
    return vec4(clamp(col, 0.0, 1.0) * alpha, alpha);
}

void main() {
    vec2 uv = i_uv / maxUV;
    vec4 cur = srcPM(uv);
    float mixAmount = knob(Mix, 0.0, 1.0);

    float echoes = knob(Echoes, 1.0, 4.0);
    float fade = knob(Fade, 0.0, 1.0);
    float drift = knob(Drift, 0.0, 1.0);
    float tint = knob(Tint, 0.0, 1.0);

    vec4 trail = hazeAt(uv);

    // Ring position of echo i: i plus how far the newest capture has aged towards the next,
    // so weights glide between captures instead of stepping; the last visible echo fades
    // out over the final quarter of its interval.
    float span = max(echoAge.y - echoAge.x, captureSpacing());
    float along = clamp(echoAge.x / span, 0.0, 1.0);
    vec2 v = stateAt(uv).ba - kVelocityOffset;
    // A state that is not there (its target could not be made) reads as no motion.
    if (any(greaterThan(abs(v), vec2(kVelocityOffset - 1.0)))) v = vec2(0.0);
    for (int i = 3; i >= 0; --i) {
        float pos = float(i) + along;
        float w = clamp((echoes - pos) * 4.0, 0.0, 1.0) * exp(-pos * fade * 2.2);
        if (w <= 0.0) continue;
        vec2 q = uv - v * echoAge[i] * drift * 0.5;
        vec4 e = echoAt(i, q);
        if (e.a < 0.002) continue; // nothing of the subject here then
        vec4 d = abs(e - inputAsEcho(q));
        float differs = smoothstep(0.04, 0.16, max(max(d.r, d.g), max(d.b, d.a)));
        if (differs <= 0.0) continue;
        float t = pos / max(echoes - 1.0, 1.0);
        vec4 layer = ghost(i, q, e, t, tint) * (w * differs * subjectKey(e));
        trail = over(layer, trail);
    }

    // The subject stays in front of its trail; in "Full Frame" the trail lies over the
    // picture, and with the luma key over the part that does not pass the key. On an opaque
    // picture the subject is what moves: the trail lies over the still scene.
    float front = Scope < 0.5 ? 0.0 : subjectKey(cur);
    float opaque = opaqueInput(uv);
    if (opaque > 0.0) front = mix(front, movingAt(uv), opaque);
    vec4 res = mix(over(trail, cur), over(cur, trail), front);
    fragColor = safePM(mix(cur, res, mixAmount));
}
