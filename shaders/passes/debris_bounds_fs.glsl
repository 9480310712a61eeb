// Debris live list: one texel per piece, in index order, saying where the render must look
// for it. rgb = projected centre (P space) and the reach of its cull circle; a = flags:
// 1 live, 2 casts a floor shadow, 4 reach unknown (non-finite state: every tile).
// The centre and reach repeat the render's own formulas; the tile pass adds the slack.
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

bool finite(float v) { return (floatBitsToUint(v) & 0x7f800000u) != 0x7f800000u; }

void main() {
    int i = int(gl_FragCoord.x);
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
    float flags = (live ? 1.0 : 0.0) + (shadow ? 2.0 : 0.0) + (unknown ? 4.0 : 0.0);
    fragColor = unknown ? vec4(0.0, 0.0, 0.0, flags) : vec4(cp, ext, flags);
}
