// Render targets of the engine: single targets are ffglex::FFGLFBO; a ping-pong pair
// reads its current element and writes the other, then flips; a warm-up counter keeps a
// pass from trusting its previous-frame input until both elements hold real frames.
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/Scoped.h"

#include <initializer_list>

namespace fx {

struct PingPong {
    ffglex::FFGLFBO element[2];
    int index = 0;

    ffglex::FFGLFBO& Current() { return element[index]; }
    ffglex::FFGLFBO& Next() { return element[1 - index]; }
    const ffglex::FFGLFBO& Current() const { return element[index]; }
    void Flip() { index = 1 - index; }
    bool Exists() const { return element[0].Exists() && element[1].Exists(); }
    void Release() {
        element[0].Release();
        element[1].Release();
    }
};

struct WarmUp {
    int counter = 2;
    void Restart() { counter = 2; }
    float Uniform() const { return counter < 1 ? 1.0f : 0.0f; }
    void AfterDraw() {
        if (counter > 0) --counter;
    }
};

// Binds textures to units for one pass and unbinds them all at the end, leaving unit 0
// active.
class PassTextures {
public:
    PassTextures() = default;
    ~PassTextures() {
        for (int i = 0; i < count_; ++i) {
            glActiveTexture(GL_TEXTURE0 + units_[i]);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    PassTextures(const PassTextures&) = delete;
    PassTextures& operator=(const PassTextures&) = delete;

    void Bind(GLuint unit, GLuint texture) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        if (count_ < kMax) units_[count_++] = unit;
    }

private:
    static constexpr int kMax = 16;
    GLuint units_[kMax] = {};
    int count_ = 0;
};

// Draws the quad into a target through its own viewport, restoring the framebuffer
// bindings (the caller restores the viewport where the pipeline says).
inline void DrawInto(const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad) {
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    glViewport(0, 0, target.GetWidth(), target.GetHeight());
    quad.Draw();
}

} // namespace fx
