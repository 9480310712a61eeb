// Reference for the tests: the dissolve's main before it skipped the work that carries no
// weight (the data layer where dis is 0, the fringe away from the front). The tests put the
// dissolve body's own helpers in front of it, with the body's main renamed out of the way.
void main() {
    SETUP
    float px = PX();

    // The front drifts up with Speed and breathes by 0.15 with period 2 pi / Speed.
    float front = fbm2(P * 2.5 + vec2(0.0, time * Speed * 0.15)) + 0.15 * sin(time * Speed);
    float dis = smoothstep(Dissolve - 0.04, Dissolve + 0.04, front);

    // Dot grid of 7 px cells, dots sized by the luminance at the cell centre.
    float cs = 7.0 * px;
    vec2 id = floor(P / cs);
    vec2 f = fract(P / cs) - 0.5;
    vec4 sc = srcPM(toUV((id + 0.5) * cs));
    float lum = sc.a > 1e-3 ? luma(sc.rgb / sc.a) : 0.0;
    float dotm = (1.0 - smoothstep(0.18, 0.24, length(f) - lum * 0.12)) * step(0.3, sc.a) * Dots;
    vec3 dataC = mix(vec3(0.9), vec3(0.75, 0.9, 1.0), Tint);

    // Numbers in 0.09 x 0.035 cells on the subject, changing twice a second.
    const vec2 ncell = vec2(0.09, 0.035);
    vec2 nid = floor(P / ncell);
    vec3 nh = hash32(nid + floor(time * 2.0));
    float num = 0.0;
    if (nh.x < Numbers * 0.25 && maskAt(toUV((nid + 0.5) * ncell)) > 0.5)
        num = numC(P, nid * ncell + vec2(0.005, 0.01), 0.014, floor(nh.y * 99999.0));

    // Lines and nodes on a 0.12 lattice: each wired cell draws from its node towards the
    // right neighbour's node, clipped at its own border.
    vec2 lid = floor(P / 0.12);
    vec3 lh = hash32(lid);
    vec2 na = (lid + 0.2 + 0.6 * lh.xy) * 0.12;
    vec2 nb = (lid + vec2(1.0, 0.0) + 0.2 + 0.6 * hash32(lid + vec2(1.0, 0.0)).xy) * 0.12;
    float w = (lh.z <= Lines * 0.5 && maskAt(toUV(na)) >= 0.5) ? 1.0 : 0.0;
    float ln = (1.0 - smoothstep(0.0, 1.1 * px, sdSeg(P, na, nb))) * w;
    float node = 1.0 - smoothstep(2.0 * px, 3.0 * px, length(P - na) - px);
    float dataA = clamp(dotm + num + (ln + node * w) * 0.8, 0.0, 1.0);

    // Glitch fringe: 4 px blocks near the front, half of them on, reshuffled 20 times a
    // second.
    float band = smoothstep(0.0, 0.06, abs(front - Dissolve));
    vec3 glitchEdge = vec3(1.0, 0.4, 0.9) * (1.0 - band) *
                      step(0.5, hash21(floor(P / (4.0 * px)) + floor(time * 20.0)));

    vec4 keep = outPM(s + glitchEdge * 0.6, a);
    // Dots also fill the transparent gaps between opaque cells.
    vec4 data = outPM(dataC, dataA * max(a, step(0.3, sc.a)));
    vec4 res = mix(keep, data, dis);
    vec3 rc = res.a > 1e-4 ? clamp(res.rgb / res.a, 0.0, 1.0) : vec3(0.0);
    fragColor = finish(rc, res.a, uv);
}
