// OrvFX generic main: wraps the effect's own main (renamed fxMainOrv) with the extras every
// effect gets for free: riding the body with lag and overshoot, studio 3D and motion
// reveal. Each extra is compiled only when its feature define is 1, and skipped per pixel
// while its parameters rest.
void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv; // stays undisplaced, for screen-fixed overlays
#if FX_GENERIC_INERTIA
    // The disc low-pass of the spring displacement is smooth over many pixels: one read of
    // this frame's, made once by the inertia pass. Without one (its target could not be
    // made) the body rides nothing.
    if (Inertia > 0.0 && fxInertiaPre > 0.5) {
        vec2 Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // No micro-jitter at rest.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainOrv();
#if FX_MAKE_3D
    // The studio look saturates and adds a highlight tube past the effect's own guard: guard
    // again so the host always receives valid premultiplied colour.
    if (Studio_3D > 0.001)
        fragColor = safePM(make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7));
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        // The reveal field covers the whole host texture: read it at i_uv as it comes.
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        // Weight kept in [0, 1] so an out-of-range Motion cannot extrapolate the blend; the
        // blend's rounding can leave a colour one float step above its alpha: guard again.
        fragColor = safePM(mix(srcPM(uv0), fragColor, clamp(mix(1.0, mv, Motion), 0.0, 1.0)));
    }
#endif
}
