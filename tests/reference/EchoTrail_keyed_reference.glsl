// Reference for the tests: the echo trail's main before it learnt opaque footage, when the
// keyed person was always the subject in front of its trail. Keyed footage must look as it
// did. The tests put the echo trail body's own helpers in front of it, with the body's main
// renamed out of the way.

// The ghost of echo i, by number.
vec4 ghostOf(int i, vec2 q, vec4 e, float t, float amount) {
    if (i == 0) return ghost(echoTex0, q, e, t, amount);
    if (i == 1) return ghost(echoTex1, q, e, t, amount);
    if (i == 2) return ghost(echoTex2, q, e, t, amount);
    return ghost(echoTex3, q, e, t, amount);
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
        vec4 layer = ghostOf(i, q, e, t, tint) * (w * differs * subjectKey(e));
        trail = over(layer, trail);
    }

    // The subject stays in front of its trail; in "Full Frame" the trail lies over the
    // picture, and with the luma key over the part that does not pass the key.
    float front = Scope < 0.5 ? 0.0 : subjectKey(cur);
    vec4 res = mix(over(trail, cur), over(cur, trail), front);
    fragColor = safePM(mix(cur, res, mixAmount));
}
