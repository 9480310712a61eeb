// Debris live list: one column per piece, in index order, saying where the render must look
// for it (all in P space, x scaled by the aspect):
//   row 0: rgb = projected centre and the reach of its cull circle; a = flags:
//          1 live, 2 casts a floor shadow, 4 reach unknown (non-finite state: every tile).
//   row 1: the box outside which the piece's coverage is provably below the render's
//          threshold (lo.xy, hi.xy); unbounded where the shape gives no such box.
//   row 2: the floor shadow: centre x, the Gaussian's denominator, the lift factor, and the
//          x reach past which it underflows to zero; lift -1 where these are not finite.
// The centre and reach repeat the render's own formulas; the boxes carry their own slack
// and the tile pass adds more.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D s0Tex; // pos.xy vel.zw
uniform sampler2D s1Tex; // life grav angle spin
uniform sampler2D s2Tex; // size seed spawned lifeS
uniform sampler2D s3Tex; // z vz tilt tiltSpeed
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform float mQuant;
uniform int mShape;

const float kHuge = 3e38;

bool finite(float v) { return (floatBitsToUint(v) & 0x7f800000u) != 0x7f800000u; }

void main() {
    int i = int(gl_FragCoord.x);
    int row = int(gl_FragCoord.y);
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).x;
    float size = texelFetch(s2Tex, ivec2(i, 0), 0).x;
    float z = texelFetch(s3Tex, ivec2(i, 0), 0).x;
    float asp = max(aspect, 1e-3);
    vec2 C = vec2(0.5 * asp, 0.5);
    vec2 pos = S0.xy, vel = S0.zw;

    float persp = 2.0 / max(2.0 + z, 0.35);
    vec2 cp = C + (vec2(pos.x * asp, pos.y) - C) * persp;
    vec2 vP = vec2(vel.x * asp, vel.y) * persp;
    float spd = length(vP);
    float sz0 = size * persp;
    float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
                spd * lastDt * 1.5;

    // The render's tests, negated as it writes them, so NaN takes the same branch.
    bool live = life > 0.0;
    bool shadow = life >= 0.001 && pos.y - 0.03 < 0.2;
    bool unknown = live && !(finite(cp.x) && finite(cp.y) && finite(ext));

    if (row == 0) {
        float flags = (live ? 1.0 : 0.0) + (shadow ? 2.0 : 0.0) + (unknown ? 4.0 : 0.0);
        fragColor = unknown ? vec4(0.0, 0.0, 0.0, flags) : vec4(cp, ext, flags);
    } else if (row == 1) {
        // A quantised digital square sits on the grid cell of its centre, neither blurred
        // nor turned: outside |dp| <= 0.7 sz (max norm) only the dying blob can reach the
        // threshold, 0.35 * 0.85 * exp(-1.6 r^2) * endB * (1 - 0.85 endB) > 0.001, and
        // r >= |dp| / sz. Slack covers the render rounding differently, also at a cell edge.
        vec4 box = vec4(-kHuge, -kHuge, kHuge, kHuge);
        if (mShape == 8 && mQuant > 0.5) {
            float endB = 1.0 - smoothstep(0.0, 0.5, life);
            float grow = 1.0 + mExpand * (1.0 - life);
            float sz = max(sz0 * grow * (1.0 + 0.35 * endB), 1e-6);
            float q = max(sz, 0.004);
            float g = min(max(endB, 0.0) * 1.01 + 1e-6, 0.2942);
            float k = 0.2975 * g / 0.001;
            float reach = k > 1.0 ? max(0.7, sqrt(log(k) / 1.6)) : 0.7;
            float h = reach * sz * 1.002 + 1e-6;
            vec2 t = cp / q;
            vec2 lo = (floor(t - 0.01) + 0.5) * q - h;
            vec2 hi = (floor(t + 0.01) + 0.5) * q + h;
            lo -= abs(lo) * 1e-5;
            hi += abs(hi) * 1e-5;
            // A step running backwards would make the blur divide coverage up, not down.
            if (lastDt >= 0.0 && finite(lo.x) && finite(lo.y) && finite(hi.x) && finite(hi.y))
                box = vec4(lo, hi);
        }
        fragColor = box;
    } else {
        // The shadow's terms: exp(-dx^2 / den - dy^2 / den) * lift. exp(-x) for x past 110
        // is far below the smallest normal float: no shadow to cast outside the reach.
        float den = max(2.0 * sz0 * sz0, 1e-6);
        float lift = exp(-max(pos.y - 0.03, 0.0) * 12.0) * 0.5;
        float reach = sqrt(110.0 * den) * 1.001 + 1e-5;
        fragColor = finite(reach) && finite(lift) && finite(cp.x) ? vec4(cp.x, den, lift, reach)
                                                                  : vec4(0.0, 1.0, -1.0, kHuge);
    }
}
