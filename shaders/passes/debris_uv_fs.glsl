// The full-screen quad's interpolated uv at every pixel of the viewport, kept so that a draw
// of other geometry over the same pixels can use exactly the uv the quad would have given.
in vec2 uv;
out vec4 fragColor;

void main() {
    fragColor = vec4(uv, 0.0, 0.0);
}
