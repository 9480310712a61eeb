// Scoped GL bindings: each binds for the length of a scope and restores exactly the
// binding it found on entry (hosts may cache their own bindings).
#pragma once

#include "ffgl/gl/GL.h"

namespace ffglex {

// The framebuffer, program and vertex-array bindings while the plugin draws a frame. A
// FrameBindings scope reads the host's bindings once; inside it the scoped bindings below
// keep these up to date and restore from them instead of asking GL, since every change in
// between is the plugin's own. Outside such a scope they ask GL. One GL thread.
struct KnownBindings {
    bool valid = false;
    GLint drawFbo = 0, readFbo = 0, program = 0, vao = 0;
};
inline KnownBindings& CurrentBindings() {
    static KnownBindings known;
    return known;
}

class FrameBindings {
public:
    FrameBindings() : owner_(!CurrentBindings().valid) {
        if (!owner_) return;
        KnownBindings& k = CurrentBindings();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &k.drawFbo);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &k.readFbo);
        glGetIntegerv(GL_CURRENT_PROGRAM, &k.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &k.vao);
        k.valid = true;
    }
    ~FrameBindings() {
        if (owner_) CurrentBindings().valid = false;
    }
    FrameBindings(const FrameBindings&) = delete;
    FrameBindings& operator=(const FrameBindings&) = delete;

private:
    bool owner_;
};

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo) {
        KnownBindings& k = CurrentBindings();
        known_ = k.valid;
        if (known_) {
            prevDraw_ = k.drawFbo;
            prevRead_ = k.readFbo;
            k.drawFbo = k.readFbo = GLint(fbo);
        } else {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    ~ScopedFBOBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
        if (known_) {
            CurrentBindings().drawFbo = prevDraw_;
            CurrentBindings().readFbo = prevRead_;
        }
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint prevDraw_ = 0, prevRead_ = 0;
    bool known_ = false;
};

class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) {
        KnownBindings& k = CurrentBindings();
        known_ = k.valid;
        if (known_) {
            prev_ = k.program;
            k.program = GLint(program);
        } else {
            glGetIntegerv(GL_CURRENT_PROGRAM, &prev_);
        }
        glUseProgram(program);
    }
    ~ScopedShaderBinding() {
        glUseProgram(GLuint(prev_));
        if (known_) CurrentBindings().program = prev_;
    }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;

private:
    GLint prev_ = 0;
    bool known_ = false;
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
        KnownBindings& k = CurrentBindings();
        known_ = k.valid;
        if (known_) {
            prev_ = k.vao;
            k.vao = GLint(vao);
        } else {
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prev_);
        }
        glBindVertexArray(vao);
    }
    ~ScopedVAOBinding() {
        glBindVertexArray(GLuint(prev_));
        if (known_) CurrentBindings().vao = prev_;
    }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;

private:
    GLint prev_ = 0;
    bool known_ = false;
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
