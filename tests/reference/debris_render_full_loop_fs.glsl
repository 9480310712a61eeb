// Reference for the tests: the debris render's main as it ran before the tile lists,
// testing all 96 pieces at every pixel. The tests put the production program's declarations
// and helpers (everything before its main) in front of it.
void main() {
    vec2 uv = (gl_FragCoord.xy - viewport.xy) / viewport.zw;
    float asp = max(aspect, 1e-3);
    vec2 P = vec2(uv.x * asp, uv.y);
    vec2 C = vec2(0.5 * asp, 0.5);
    vec4 f = fx(uv);
    int shape = mShape;
    bool shiny = shape == 1 || shape == 3 || shape == 8;
    bool shadowBand = uv.y < 0.08;

    vec4 front = vec4(0.0), back = vec4(0.0);
    vec3 glowF = vec3(0.0), glowB = vec3(0.0);
    float floorShadow = 0.0;

    // Light from the picture around the pixel; the same for every piece, read on first need.
    bool envReady = false;
    vec3 env = vec3(0.0);
    vec4 floorTexel = vec4(0.0);

    for (int i = 0; i < 96; ++i) {
        vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
        vec2 pos = S0.xy, vel = S0.zw;
        float size = S2.x, ph = S2.y, z = S3.x;

        // Perspective about the picture centre; the camera is 2 picture heights away.
        float persp = 2.0 / max(2.0 + z, 0.35);
        vec2 cp = C + (vec2(pos.x * asp, pos.y) - C) * persp;
        vec2 vP = vec2(vel.x * asp, vel.y) * persp;
        float spd = length(vP);
        float sz0 = size * persp;
        float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
                    spd * lastDt * 1.5;
        vec2 dp0 = P - cp;
        float hgt = pos.y - 0.03;
        bool shadowed = shadowBand && hgt < 0.2;
        bool outside = length(dp0) > ext;
        if (outside && !shadowed) continue;

        // Non-finite state needs no test of its own: every comparison with NaN is false, so
        // such a piece casts no shadow and fails the coverage test further down.
        vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        float life = S1.x;
        if (shadowed && life >= 0.001) {
            vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
            float sh = exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) *
                       exp(-max(hgt, 0.0) * 12.0) * 0.5;
            if (sh > floorShadow) floorShadow = sh;
        }
        if (outside || !(life > 0.0)) continue;

        float fi = float(i);
        float age = (1.0 - life) * mLife;
        float endB = 1.0 - smoothstep(0.0, 0.5, life); // edges blur towards death
        float grow = 1.0 + mExpand * (1.0 - life);
        float sz = max(sz0 * grow * (1.0 + 0.35 * endB), 1e-6);

        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
        // One frame of shutter: the piece lengthens by 1 + blurLen along its travel.
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (spd > 1e-4 && shape != 3 && shape != 6) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }
        if (mQuant > 0.5) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }

        float angle = S1.z, tilt = S3.z;
        if (mFlutW > 0.0) {
            angle += 0.7 * sin(mFlutW * age + 1.3 * ph);
            tilt += 0.9 * sin(0.7 * mFlutW * age + ph);
        }
        float ct = cos(tilt), st = sin(tilt);
        float fore = max(abs(ct), shape == 2 ? 0.38 : 0.2); // leaves glide mostly face-on
        float ca = cos(angle), sa = sin(angle);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);
        float r = length(lf);
        vec3 n = normalize(vec3(ca * st, sa * st, ct));
        float dif = abs(dot(n, kLk)); // two-sided
        float backside = ct < 0.0 ? 0.62 : 1.0;

        if (!envReady) {
            vec4 envS = fx(uv + vec2(0.05 / asp, 0.0)) + fx(uv - vec2(0.05 / asp, 0.0)) +
                        fx(uv + vec2(0.0, 0.05)) + fx(uv - vec2(0.0, 0.05));
            env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
            floorTexel = fx(vec2(uv.x, 0.04));
            envReady = true;
        }

        vec2 tile = vec2(float(i % 12), float(i / 12));
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        float m = 0.0, thick = 0.0, emissive = 0.0;
        vec4 c = vec4(0.0);

        if (shape == 0) { // irregular shard
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
            c = atlasAt(tile, tuv);
        } else if (shape == 1) { // cut polygon, 3 to 5 sides
            float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
            c = atlasAt(tile, tuv);
            c.rgb += 0.3 * thick * c.a; // the polished cut edge catches light
        } else if (shape == 2) { // leaf
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 1e-12), 0.7);
            m = abs(lf.y) <= 1.0 ? 1.0 - smoothstep(w - 0.05, w, abs(lf.x)) : 0.0;
            thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
            c = atlasAt(tile, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a; // midrib
        } else if (shape == 3) { // drop: clear body, bright rim reflecting the room
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
            float ql = length(q);
            m = 1.0 - smoothstep(0.85, 1.0, ql);
            vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
            vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * ql * ql, 0.0)));
            float fr = pow(1.0 - nd.z, 3.0);
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
            col += vec3(pow(max(reflect(-kLk, nd).z, 0.0), 50.0) * 1.6);
            c = vec4(col, 0.85 + 0.15 * fr);
        } else if (shape == 4) { // small cloud: three soft lobes rolling around each other
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
            vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
            vec2 d1 = l - o1, d2 = l - o2;
            m = (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(d1, d1)) +
                 0.6 * exp(-3.5 * dot(d2, d2))) *
                0.32;
            c = vec4(unpm(atlasAt(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (shape == 5) { // point of light with a four-point cross
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
            m = (exp(-14.0 * dot(l, l)) + (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) +
                                           exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)) *
                                              0.5) *
                mix(1.0, tw, mTwinkle);
            c = vec4(mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
            emissive = 1.0;
        } else if (shape == 6) { // spark streak cooling from white through orange to red
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) *
                (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
                mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
            vec3 hot = mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)),
                           vec3(1.0, 0.95, 0.8), 0.4) *
                       1.8;
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
            emissive = 1.0;
        } else if (shape == 7) { // grain
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(fi, 3.0))),
                     1.0);
        } else { // digital square: never rotated or foreshortened, flickers 15 times a second
            if (h21(vec2(fi, floor(ptime * 15.0))) < 0.18) continue;
            vec2 lq = dp / sz;
            float mx = max(abs(lq.x), abs(lq.y));
            m = mx <= 0.7 ? 1.0 : 0.0;
            thick = mx >= 0.55 ? 0.4 : 0.0;
            c = atlasAt(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
        }

        if (emissive < 0.5 && shape != 3) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-max(pos.y - 0.03, 0.0) * 10.0);
            vec3 bounce = unpm(floorTexel, env) * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + bounce * alb;
            col = mix(col, 0.55 * col, thick); // the side face is in shade
            if (shiny) col += vec3(pow(max(reflect(-kLk, n).z, 0.0), 40.0) * 0.8);
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        c.rgb *= 0.72 + 0.56 * fract(ph * 3.17); // variety
        if (shape == 4) {
            m /= max(grow * grow, 1e-6); // same mass over a larger area
        } else if (shape == 5) {
            m += 0.18 / (1.0 + 10.0 * dot(l, l)); // inverse-square halo
        }
        float blob = 0.85 * exp(-1.6 * r * r);
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);
        float dof = clamp(abs(z) * 0.35, 0.0, 0.6);
        m *= 1.0 - 0.35 * dof;
        if (z > 0.0) c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45); // far pieces are dimmer
        m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
        // Negated so a NaN coverage is dropped too; a NaN colour (from the picture) likewise.
        if (!(m > 0.001) || !finite4(c)) continue;

        bool inFront = z < -0.05;
        if (emissive > 0.0) {
            vec3 g = c.rgb * m * emissive;
            if (inFront) glowF += g;
            else glowB += g;
            c *= 1.0 - emissive;
        }
        c *= m;
        if (inFront) front = over(c, front);
        else back = over(c, back);
    }

    // Glow adds light with coverage equal to its largest channel.
    vec4 gB = vec4(glowB, clamp(max(max(glowB.r, glowB.g), glowB.b), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(max(glowF.r, glowF.g), glowF.b), 0.0, 1.0));
    vec4 behind = over(over(back, gB), vec4(0.0, 0.0, 0.0, floorShadow));
    vec4 res = over(f, behind); // behind the body: only where the picture is transparent
    vec4 o = over(over(front, gF), res);

    // Hosts need valid premultiplied colour: finite, in [0, 1], rgb <= a.
    if (!finite4(o)) o = finite4(f) ? f : vec4(0.0);
    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
