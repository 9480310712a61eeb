#version 410 core
// Pass prelude: compiled in front of every pass program's own text (fx::CompilePass), with
// the helpers several passes share.

// Hash of a 2D point to [0, 1); arithmetic only, no sine.
float h21(vec2 p) {
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

// Integer test so it survives fast-math compilers that fold isnan() away.
bool finite4(vec4 v) {
    uvec4 e = floatBitsToUint(v) & uvec4(0x7f800000u);
    return !any(equal(e, uvec4(0x7f800000u)));
}
