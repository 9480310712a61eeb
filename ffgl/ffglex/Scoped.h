// Scoped GL bindings: each binds for the length of a scope and restores exactly the
// binding it found on entry (hosts may cache their own bindings).
#pragma once

#include "ffgl/gl/GL.h"

namespace ffglex {

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    ~ScopedFBOBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint prevDraw_ = 0, prevRead_ = 0;
};

class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &prev_);
        glUseProgram(program);
    }
    ~ScopedShaderBinding() { glUseProgram(GLuint(prev_)); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;

private:
    GLint prev_ = 0;
};

// Makes a texture unit active; restores the previously active unit.
class ScopedSamplerActivation {
public:
    explicit ScopedSamplerActivation(GLuint unit) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &prev_);
        glActiveTexture(GL_TEXTURE0 + unit);
    }
    ~ScopedSamplerActivation() { glActiveTexture(GLenum(prev_)); }
    ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
    ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;

private:
    GLint prev_ = GL_TEXTURE0;
};

// Binds a 2D texture on the active unit; restores that unit's previous binding.
class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLenum target, GLuint texture) : target_(target) {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev_); // only 2D textures are used
        glBindTexture(target, texture);
    }
    ~ScopedTextureBinding() { glBindTexture(target_, GLuint(prev_)); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLenum target_;
    GLint prev_ = 0;
};

class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) {
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prev_);
        glBindVertexArray(vao);
    }
    ~ScopedVAOBinding() { glBindVertexArray(GLuint(prev_)); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;

private:
    GLint prev_ = 0;
};

// Saves the viewport and restores it at the end of the scope.
class ScopedViewport {
public:
    ScopedViewport() { glGetIntegerv(GL_VIEWPORT, prev_); }
    ~ScopedViewport() { glViewport(prev_[0], prev_[1], prev_[2], prev_[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint prev_[4] = {};
};

} // namespace ffglex
