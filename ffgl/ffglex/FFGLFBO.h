// A framebuffer with one colour texture attached.
//
// The texture filters linearly both ways and clamps to the edge; RGBA8 targets upload as
// unsigned bytes, every other format as floats. The object owns its two GL names and
// must be released with the context current (Release); the destructor does no GL work.
#pragma once

#include "ffgl/gl/GL.h"

namespace ffglex {

class FFGLFBO {
public:
    FFGLFBO() = default;
    ~FFGLFBO();
    FFGLFBO(FFGLFBO&& other) noexcept;
    FFGLFBO& operator=(FFGLFBO&& other) noexcept;
    FFGLFBO(const FFGLFBO&) = delete;
    FFGLFBO& operator=(const FFGLFBO&) = delete;

    // Creates texture and framebuffer; on failure nothing is left behind. Keeps the
    // caller's framebuffer and texture bindings.
    bool Initialise(int width, int height, GLenum internalFormat);
    void Release();

    bool Exists() const { return fbo_ != 0; }
    GLuint GetGLID() const { return fbo_; }
    GLuint GetTextureID() const { return texture_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    GLenum GetFormat() const { return format_; }

    // Clears the whole target to transparent black, keeping the caller's bindings,
    // viewport and clear colour.
    void Clear();

private:
    GLuint fbo_ = 0, texture_ = 0;
    int width_ = 0, height_ = 0;
    GLenum format_ = 0;
};

// Fault injection for tests: the nth creation from now (1 = the next one) fails the way
// running out of GPU memory does, after its GL names were made; 0 switches it off.
void FailTargetCreationForTesting(int nth);
// Creations attempted so far (sizes that pass the limits), for counting a frame's steps.
long TargetCreationsForTesting();

} // namespace ffglex
