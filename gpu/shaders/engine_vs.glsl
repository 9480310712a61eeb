#version 410 core
// Engine vertex program: full-screen quad, uv 0..1 over the target drawn into.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;

void main() {
    gl_Position = vPosition;
    uv = vUV;
}
