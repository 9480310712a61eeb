/*
 * Builds the quad's vertex array and buffer once and draws it with the caller's program. kVertices
 * pairs texture coordinates with clip-space corners, so uv (0,0) meets position (-1,-1) and uv
 * (1,1) meets (1,1). Initialise and the draws put back the vertex-array and array-buffer bindings
 * they change, and Release deletes both names unless the context is gone.
 */
#include "ffgl/ffglex/FFGLScreenQuad.h"

#include "ffgl/ffglex/Scoped.h"

#include <cassert>

namespace ffglex {

namespace {
// (u, v) then (x, y, z) per vertex.
const float kVertices[6][5] = {
    {0, 1, -1, 1, 0},  {1, 1, 1, 1, 0}, {0, 0, -1, -1, 0},
    {0, 0, -1, -1, 0}, {1, 1, 1, 1, 0}, {1, 0, 1, -1, 0},
};

// The array-buffer binding is not part of vertex-array state, so it is saved and put back here.
// The vertex array keeps the buffer through the glVertexAttribPointer calls.
class ScopedArrayBuffer {
public:
    explicit ScopedArrayBuffer(GLuint buffer) {
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prev_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
    }
    ~ScopedArrayBuffer() { glBindBuffer(GL_ARRAY_BUFFER, GLuint(prev_)); }

private:
    GLint prev_ = 0;
};
} // namespace

FFGLScreenQuad::~FFGLScreenQuad() {
    assert(vao_ == 0 && "FFGLScreenQuad destroyed without Release()");
}

bool FFGLScreenQuad::Initialise() {
    // Releasing first means a second Initialise does not leave the earlier names behind.
    Release();
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    // If either name could not be made, whichever one was made is deleted and the quad stays
    // empty.
    if (!vao_ || !vbo_) {
        Release();
        return false;
    }
    ScopedVAOBinding bindVao(vao_);
    ScopedArrayBuffer bindVbo(vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    return true;
}

void FFGLScreenQuad::Draw() const {
    if (!vao_) return;
    ScopedVAOBinding bind(vao_);
    UnbindStaleUnits(); // the draw sees its own pass's textures only
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void FFGLScreenQuad::DrawInstanced(GLsizei count) const {
    // A count below one draws nothing.
    if (!vao_ || count < 1) return;
    ScopedVAOBinding bind(vao_);
    UnbindStaleUnits();
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
}

void FFGLScreenQuad::Release() {
    if (!fxgl::ContextGone()) {
        if (vbo_) glDeleteBuffers(1, &vbo_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
    }
    vao_ = vbo_ = 0;
}

} // namespace ffglex
