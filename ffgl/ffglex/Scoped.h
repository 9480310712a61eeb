// Scoped GL bindings: each binds for the length of a scope and restores exactly the
// binding it found on entry (hosts may cache their own bindings); inside a frame some
// restores wait for the frame's end (FrameBindings).
#pragma once

#include "ffgl/gl/GL.h"

#include <cstdint>

namespace ffglex {

// The bindings while the plugin draws a frame. A FrameBindings scope reads the host's
// framebuffer, program and vertex-array bindings once; inside it the scoped bindings below
// keep what GL has bound up to date instead of asking GL, since every change in between is
// the plugin's own, and leave redundant work out:
// - a program or vertex array is bound only when another one is bound, and not rebound when
//   its scope ends: every pass binds its own, and the frame's end restores the host's;
// - a pass's texture units stay bound when it ends, until the next draw that does not bind
//   them again (so every draw sees only its own pass's textures), and the frame's end
//   binds again what the host had on each unit the frame used, and makes the host's unit
//   active again;
// - framebuffers are restored when their scope ends, as outside a frame (code drawing into
//   the host's framebuffer relies on it).
// Outside such a scope every binding asks GL and restores at once. Each thread keeps its
// own record: contexts may draw on threads of their own.
// Texture units inside a frame (see KnownBindings); units from 32 up are not tracked.
constexpr GLuint kTrackedUnits = 32;

struct KnownBindings {
    bool valid = false;
    GLint hostProgram = 0, hostVao = 0; // as the frame found them
    GLint hostUnit = GL_TEXTURE0;
    GLint hostTextures[kTrackedUnits] = {}; // the host's 2D texture on each unit, once read
    uint32_t savedUnits = 0;                // units whose host texture was read
    GLint drawFbo = 0, readFbo = 0, program = 0, vao = 0;
    GLint activeUnit = -1;   // -1: as the frame found it
    uint32_t boundUnits = 0; // texture units holding a texture of this frame's passes
    uint32_t staleUnits = 0; // of those, units whose pass has ended
};
inline KnownBindings& CurrentBindings() {
    static thread_local KnownBindings known; // each GL thread draws its own frames
    return known;
}

inline void ActivateUnit(GLuint unit) {
    KnownBindings& k = CurrentBindings();
    if (k.activeUnit == GLint(unit)) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    k.activeUnit = GLint(unit);
}

// Before the frame first binds a texture on the active tracked unit: what the host had there.
inline void RememberHostTexture(GLuint unit) {
    KnownBindings& k = CurrentBindings();
    if (!k.valid || unit >= kTrackedUnits || (k.savedUnits & (1u << unit))) return;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &k.hostTextures[unit]);
    k.savedUnits |= 1u << unit;
}

// Unbinds these tracked units, the highest first, so unit 0 comes last.
inline void UnbindUnits(uint32_t units) {
    KnownBindings& k = CurrentBindings();
    for (GLuint unit = kTrackedUnits; unit-- > 0;) {
        if (!(units & (1u << unit))) continue;
        ActivateUnit(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    k.boundUnits &= ~units;
    k.staleUnits &= ~units;
}

// Before a draw inside a frame: units left bound by passes that have ended.
inline void UnbindStaleUnits() {
    KnownBindings& k = CurrentBindings();
    if (k.valid && k.staleUnits) UnbindUnits(k.staleUnits);
}

class FrameBindings {
public:
    FrameBindings() : owner_(!CurrentBindings().valid) {
        if (!owner_) return;
        KnownBindings& k = CurrentBindings();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &k.drawFbo);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &k.readFbo);
        glGetIntegerv(GL_CURRENT_PROGRAM, &k.hostProgram);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &k.hostVao);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &k.hostUnit);
        k.savedUnits = 0;
        k.program = k.hostProgram;
        k.vao = k.hostVao;
        k.activeUnit = -1;
        k.boundUnits = k.staleUnits = 0;
        k.valid = true;
    }
    ~FrameBindings() {
        if (!owner_) return;
        KnownBindings& k = CurrentBindings();
        UnbindUnits(k.boundUnits);
        for (GLuint unit = kTrackedUnits; unit-- > 0;) {
            if (!(k.savedUnits & (1u << unit)) || k.hostTextures[unit] == 0) continue;
            ActivateUnit(unit);
            glBindTexture(GL_TEXTURE_2D, GLuint(k.hostTextures[unit]));
        }
        if (k.activeUnit >= 0 && GLint(GL_TEXTURE0) + k.activeUnit != k.hostUnit)
            glActiveTexture(GLenum(k.hostUnit));
        if (k.program != k.hostProgram) glUseProgram(GLuint(k.hostProgram));
        if (k.vao != k.hostVao) glBindVertexArray(GLuint(k.hostVao));
        k.valid = false;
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
        if (prevDraw_ == prevRead_) {
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prevDraw_));
        } else {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
        }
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

// Binds a program; outside a frame restores the previous one when the scope ends.
class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) : inFrame_(CurrentBindings().valid) {
        KnownBindings& k = CurrentBindings();
        if (inFrame_) {
            if (k.program != GLint(program)) glUseProgram(program);
            k.program = GLint(program);
            return;
        }
        glGetIntegerv(GL_CURRENT_PROGRAM, &prev_);
        glUseProgram(program);
    }
    ~ScopedShaderBinding() {
        if (!inFrame_) glUseProgram(GLuint(prev_));
    }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;

private:
    bool inFrame_;
    GLint prev_ = 0;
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

// Binds a vertex array; outside a frame restores the previous one when the scope ends.
class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) : inFrame_(CurrentBindings().valid) {
        KnownBindings& k = CurrentBindings();
        if (inFrame_) {
            if (k.vao != GLint(vao)) glBindVertexArray(vao);
            k.vao = GLint(vao);
            return;
        }
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prev_);
        glBindVertexArray(vao);
    }
    ~ScopedVAOBinding() {
        if (!inFrame_) glBindVertexArray(GLuint(prev_));
    }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;

private:
    bool inFrame_;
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
