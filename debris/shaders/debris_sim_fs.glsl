// Debris simulation: one step of the 96 pieces. Fragment i of the 96 x 1 viewport is piece i.
// Every pass computes the whole update and writes the quarter of the state chosen by `stage`:
//   0: pos.xy vel.zw   1: life grav angle spin   2: size seed spawned lifeS
//   3: z vz tilt tiltSpeed
// Positions in uv (y up), velocities in uv per second, sizes in picture heights.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;     // effect output, premultiplied
uniform sampler2D s0Tex;     // current state, stage 0
uniform sampler2D s1Tex;     // stage 1
uniform sampler2D s2Tex;     // stage 2
uniform sampler2D s3Tex;     // stage 3
uniform sampler2D physTex;   // rg body velocity, uv per second
uniform sampler2D fieldTex;  // r mask, g small blur, b large blur (0.5 on the outline)
uniform sampler2D motionTex; // r motion history

uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float useMotion;

uniform float mCollide;
uniform float mFloor;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;

const float kPi = 3.14159;
const float kBodyVelScale = 1.6; // the physics field underestimates limb speed
const float kGradStep = 0.004;

// Explicit LOD: reads sit in divergent control flow, where implicit derivatives are undefined.
vec4 field(vec2 p) { return textureLod(fieldTex, p, 0.0); }
vec2 bodyVel(vec2 p) { return textureLod(physTex, p, 0.0).rg * kBodyVelScale; }

// Central differences of the large blur; it rises into the body, so its negation points out.
vec2 gradB(vec2 p) {
    vec2 dx = vec2(kGradStep, 0.0), dy = vec2(0.0, kGradStep);
    return vec2(field(p + dx).b - field(p - dx).b, field(p + dy).b - field(p - dy).b);
}

void main() {
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);

    vec2 pos = S0.xy, vel = S0.zw;
    float life = S1.x, grav = S1.y, angle = S1.z, spin = S1.w;
    float size = S2.x, pseed = S2.y, lifeS = S2.w > 0.1 ? S2.w : 1.0;
    float z = S3.x, vz = S3.y, tilt = S3.z, tiltSpeed = S3.w;
    float spawned = 0.0;

    float asp = max(aspect, 1e-3);
    vec2 toUV = vec2(1.0 / asp, 1.0); // P-space direction to uv

    if (life > 0.0) {
        // Drag towards the terminal velocity, integrated exactly so the path does not
        // depend on the frame rate. Bigger pieces are heavier for their area and fall faster.
        float sizeMid = 0.5 * (mSizeMin + mSizeMax);
        float tau = max(mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8), 1e-4);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vel0 = vel;
        vel = gv + (vel0 - gv) * k;
        vel += vec2(h21(vec2(fi, seed)) - 0.5, h21(vec2(seed, fi + 5.0)) - 0.5) * mTurb * toUV *
               sqrt(dt) * 4.0;
        pos += gv * dt + (vel0 - gv) * tau * (1.0 - k);

        // Bounce off the moving body while the piece is at the body's depth.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = field(pos);
            if (Fc.r > 0.5) {
                vec2 gn = gradB(pos);
                vec2 gP = vec2(gn.x / asp, gn.y);
                float gl = length(gP);
                if (gl > 1e-6) {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2(vel.x * asp, vel.y);
                    vec2 bP = bodyVel(pos);
                    bP.x *= asp;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr; // grazing hits tumble
                        tiltSpeed += abs(vn) * 6.0 * fr;
                        vec2 nv = bP + vr;
                        vel = vec2(nv.x / asp, nv.y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += n * toUV * pen * mCollide;
                }
            }
        }

        // Floor, only for falling pieces.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0; // settled
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltSpeed *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt += (floor(tilt / kPi + 0.5) * kPi - tilt) * 0.25; // lies down flat
            }
        }

        // Side walls; no top or bottom.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            } else if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        // Depth, rotation, tumble, ageing.
        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        angle += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tiltSpeed * dt;
        tiltSpeed *= exp(-dt / 2.0);
        life -= dt / max(mLife * lifeS, 1e-3);

        // Asymmetric death margins, more room above for rising pieces.
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // A free slot past the gate looks for a moving (or dripping) outline point under
        // opaque effect output; the first of 24 candidates that qualifies gives birth.
        for (int kc = 0; kc < 24; ++kc) {
            float fk = float(kc);
            vec2 c = vec2(h21(vec2(fi * 1.37 + fk, seed * 1.1)),
                          h21(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
            vec2 bv = bodyVel(c);
            float spd = length(vec2(bv.x * asp, bv.y));
            float edge = 1.0 - abs(field(c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? textureLod(motionTex, c, 0.0).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || textureLod(fxTex, c, 0.0).a < 0.6) continue;
            vec2 gn = gradB(c);
            float gl = length(gn);
            vec2 nout = gl > 1e-5 ? -gn / gl : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip) continue; // only moving edges shed pieces
            if (drip && h21(vec2(fi + 3.0, seed * 2.3)) > 0.25) continue;

            vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)),
                           h21(vec2(seed, fi * 3.0)), h21(vec2(seed * 0.7, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);
            vec2 carried = bv * mInherit * inertia;
            pos = c;
            z = 0.0;
            life = 1.0;
            angle = 0.0;
            tilt = 0.0;
            if (drip) {
                vel = vec2(0.0, -0.05);
                vz = 0.0;
            } else {
                vel = carried + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * toUV * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / asp, 0.14) * (0.5 + strong);
                vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            }
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            // Violent moves pick big chunks or small drops, then a log-normal spread.
            float sMid = 0.5 * (mSizeMin + mSizeMax);
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = (sMid + (target - sMid) * strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);
            size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);
            if (!drip) {
                // Light pieces are flung harder, heavy ones lag behind the limb.
                float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
                vel = (vel - carried) / sqrt(massK) +
                      carried * (0.7 + 0.6 * fract(hh.y * 5.3));
            }

            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            pseed = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    vec4 o0 = vec4(pos, vel);
    vec4 o1 = vec4(max(life, 0.0), grav, angle, spin);
    vec4 o2 = vec4(size, pseed, spawned, lifeS);
    vec4 o3 = vec4(z, vz, tilt, tiltSpeed);
    // A piece whose state went non-finite is freed rather than left to poison later frames;
    // all four passes decide alike, so it is freed consistently.
    if (!(finite4(o0) && finite4(o1) && finite4(o2) && finite4(o3))) {
        o0 = o1 = o3 = vec4(0.0);
        o2 = vec4(0.0, 0.0, 0.0, 1.0);
    }
    int st = int(stage + 0.5);
    fragColor = st == 0 ? o0 : st == 1 ? o1 : st == 2 ? o2 : o3;
}
