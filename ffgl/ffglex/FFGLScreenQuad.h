// The full-screen quad every pass draws: one vertex array, one buffer of six vertices of
// five floats (uv at attribute 1, byte 0; position xyz at attribute 0, byte 8), drawn as
// two triangles. Release with the context current.
#pragma once

#include "ffgl/gl/GL.h"

namespace ffglex {

class FFGLScreenQuad {
public:
    FFGLScreenQuad() = default;
    ~FFGLScreenQuad();
    FFGLScreenQuad(const FFGLScreenQuad&) = delete;
    FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

    bool Initialise();
    // Draws with the caller's program and framebuffer; keeps the caller's vertex array.
    void Draw() const;
    // The quad `count` times over, as instances: the vertex program places each one (the uv
    // attribute tells it which corner a vertex is).
    void DrawInstanced(GLsizei count) const;
    void Release();
    bool Exists() const { return vao_ != 0; }

private:
    GLuint vao_ = 0, vbo_ = 0;
};

} // namespace ffglex
