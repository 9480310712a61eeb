// Physics field: body velocity by Lucas-Kanade flow, driving a damped spring displacement.
// One draw writes both elements of this frame: attachment 0 the spring element (spring
// velocity, mask g, mask a), attachment 1 the physics element (body velocity, displacement).
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 physicsOut;

uniform sampler2D fieldTex; // mask field of this frame (g soft mask, a luma)
uniform sampler2D physTex;  // previous physics element
uniform sampler2D physVTex; // previous spring element (b, a = last frame's mask g, a)
uniform sampler2D signalTex; // signal differences and change per texel (physics_signal_fs)
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

const float kStiffness = 101.0;                       // about 1.6 Hz
const float kDamping = 2.0 * 0.35 * sqrt(kStiffness); // damping ratio 0.35: visible overshoot

// The normal equations' sums, each window point's share added by accumulate.
float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;

void accumulate(vec4 sampled, int i, int j, float frameStep) {
    float gx = sampled.r, gy = sampled.g;
    float t = sampled.b / frameStep;
    float w = exp(-float(i * i + j * j) * 0.25);
    sxx += gx * gx * w;
    sxy += gx * gy * w;
    syy += gy * gy * w;
    sxt += gx * t * w;
    syt += gy * t * w;
}

// The signal at window point (i, j), filtered: with an odd offset it lies between texels.
vec4 filtered(vec2 uv, int i, int j, vec2 e, vec2 texels) {
    vec2 q = uv + vec2(i, j) * e * 1.5;
    return texture(signalTex, (q * texels + 3.0) / (texels + 6.0));
}

void main() {
    // Both floors only matter for an unset uniform (the frame step is at least 1/240 s): the
    // field feeds back into itself, so a NaN written once would stay for good.
    vec2 e = max(fieldTexel, vec2(1e-6));
    float frameStep = max(dt, 1.0 / 240.0);
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    // Normal equations of the brightness-constancy fit over a Gaussian-weighted 5x5 window
    // of points 1.5 texels apart. The signal's gradient and change come sampled from the
    // signal target, which holds them per texel with a margin of three texels around the
    // field. Points with both offsets even fall on its texel centres and are read
    // unfiltered; the others lie halfway between texels and are filtered.
    vec2 texels = vec2(textureSize(fieldTex, 0));
    const int kMargin = 3;
    ivec2 c = ivec2(gl_FragCoord.xy);
    for (int j = -2; j <= 2; j += 2)
        for (int i = -2; i <= 2; i += 2)
            accumulate(texelFetch(signalTex, c + kMargin + ivec2(i, j) * 3 / 2, 0), i, j,
                       frameStep);
    // Rows -1 and 1 whole, then the points -1 and 1 of rows -2, 0 and 2.
    for (int j = -1; j <= 1; j += 2)
        for (int i = -2; i <= 2; ++i) accumulate(filtered(uv, i, j, e, texels), i, j, frameStep);
    for (int j = -2; j <= 2; j += 2)
        for (int i = -1; i <= 1; i += 2)
            accumulate(filtered(uv, i, j, e, texels), i, j, frameStep);
    // Tikhonov term keeps the solve finite where the window has no structure.
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) /
              max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise give slow spurious flow: drop it.
    vn *= smoothstep(0.03, 0.09, length(vn));
    float conf = smoothstep(20.0, 200.0, tr) * warm;

    // Spread from the neighbours, favouring velocities from inside the body.
    vec2 nbr = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float w = 0.3 + texture(fieldTex, q).g;
        nbr += texture(physTex, q).rg * w;
        wsum += w;
    }
    // Weights are at least 0.3 each for a valid mask; the floor covers a corrupt field.
    nbr /= max(wsum, 1e-3);

    // The body keeps its velocity longer than empty space.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-frameStep * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, P.rg, 0.35) * keep, vn, 0.6 * conf) * warm;

    vec2 acc = clamp((vel - P.rg) / frameStep, -6.0, 6.0);
    vec2 sv = V.rg + (-kStiffness * P.ba - kDamping * V.rg - 3.0 * acc * inertia) * frameStep;
    vec2 disp = clamp(P.ba + sv * frameStep, -0.08, 0.08);

    springOut = vec4(sv * warm, F.g, F.a);
    physicsOut = vec4(vel, disp * warm);
}
