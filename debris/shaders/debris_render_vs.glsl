#version 410 core
// Debris render vertex program. With `tiled` at 1 the quad is drawn once per screen tile
// (instanced): each instance lands on its tile when the tile lists a piece or a shadow and
// folds to nothing otherwise, so the render runs only where a piece may show. With `tiled`
// at 0 it is the full-screen quad. The fragment program takes its uv from gl_FragCoord, not
// from here, so both draws give a pixel the same values.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV; // also the corner of the tile, 0 or 1 on each axis

uniform int tiled;
uniform usampler2D tileTex; // per screen tile: bit i set when piece i may touch it
uniform float tilePixels;   // tile edge
uniform vec4 viewport;      // origin and size, window pixels

void main() {
    if (tiled == 0) {
        gl_Position = vPosition;
        return;
    }
    ivec2 tileCount = textureSize(tileTex, 0);
    ivec2 tile = ivec2(gl_InstanceID % tileCount.x, gl_InstanceID / tileCount.x);
    if (all(equal(texelFetch(tileTex, tile, 0).xyz, uvec3(0u)))) {
        gl_Position = vec4(-2.0, -2.0, 0.0, 1.0); // every vertex on one point: no area
        return;
    }
    // Grown by a pixel on every side: a pixel reached outside the tile finds its own tile's
    // list and draws the plain picture the pass before left there, so tiles never leave a gap.
    vec2 corner = (vec2(tile) + vUV) * tilePixels + (vUV * 2.0 - 1.0);
    vec2 px = clamp(corner, vec2(0.0), viewport.zw);
    gl_Position = vec4(px / viewport.zw * 2.0 - 1.0, 0.0, 1.0);
}
