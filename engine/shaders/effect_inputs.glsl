// OrvFX effect inputs
// Everything the engine hands an effect program besides the SDK's frame values and the
// parameters, each declared once; the engine binds them by these names (EffectBuild).
// Unused ones cost nothing: the driver drops them.

uniform vec2 maxUV;             // part of the input texture that holds the picture
uniform sampler2D maskField;    // r mask, g soft blur, b wide blur, a luma
uniform vec2 fieldTexel;        // one field texel in uv
uniform float beatClock;        // bars elapsed, fractional
uniform sampler2D motionField;  // r history, g raw motion, b luma
uniform sampler2D physField;    // rg body velocity (uv/s), ba spring displacement (uv)
uniform sampler2D revealField;  // r motion trail
uniform sampler2D inertiaField; // low-passed displacement (the inertia pass)
uniform float fxInertiaPre;     // 1 when inertiaField holds this frame's low-pass
uniform sampler2D stateTex;     // effect memory from the previous frame
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;     // past frames, newest first
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform sampler2D echoNow;      // the frame's input at the ring's size, as a capture holds it
uniform vec4 echoAge;           // seconds, one per past frame
uniform int echoCount;
uniform sampler2D preTex;       // the effect's smaller pre-pass
uniform vec2 preTexel;
// 1 where the history ring (x), the pre target (y) and the state (z) hold memory, 0 where
// the effect has none or it could not be made (out of GPU memory): a body reads a memory
// only where it is 1, and draws as if it were empty elsewhere.
uniform vec3 fxMemory;

// The body's uv (i_uv / maxUV, ridden by inertia where the engine rides it) and the uv
// before the ride.
vec2 fxUV;
vec2 fxUV0;
