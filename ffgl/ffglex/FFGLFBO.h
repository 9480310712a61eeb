// A framebuffer with one to four colour textures of one format attached, drawn into all
// at once (attachment k is the fragment program's output k).
//
// Colour textures filter linearly both ways, integer ones (GL_RGBA32UI, read with
// texelFetch) take the nearest texel; all clamp to the edge. The object owns its GL names
// and must be released with the context current (Release); the destructor does no GL work.
#pragma once

#include "ffgl/gl/GL.h"

#include <cstddef>

namespace ffglex {

class FFGLFBO {
public:
    FFGLFBO() = default;
    ~FFGLFBO();
    FFGLFBO(FFGLFBO&& other) noexcept;
    FFGLFBO& operator=(FFGLFBO&& other) noexcept;
    FFGLFBO(const FFGLFBO&) = delete;
    FFGLFBO& operator=(const FFGLFBO&) = delete;

    static constexpr int kMaxAttachments = 4;

    // Creates the textures and the framebuffer; on failure nothing is left behind. Keeps the
    // caller's framebuffer and texture bindings and any GL error the caller had pending.
    bool Initialise(int width, int height, GLenum internalFormat, int attachments = 1);
    void Release();
    // Forgets the names without a GL call, for a target whose context is not current: they
    // are left to that context.
    void Abandon();

    bool Exists() const { return fbo_ != 0; }
    GLuint GetGLID() const { return fbo_; }
    GLuint GetTextureID(int attachment = 0) const { return textures_[attachment]; }
    int GetAttachmentCount() const { return attachments_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    GLenum GetFormat() const { return format_; }
    // Texture storage held: width x height x bytes per texel x attachments (0 when none).
    std::size_t GetBytes() const;

    // Clears every attachment to zero (transparent black), keeping the caller's bindings,
    // viewport and clear colour.
    void Clear();

private:
    GLuint fbo_ = 0;
    GLuint textures_[kMaxAttachments] = {};
    int attachments_ = 0;
    int width_ = 0, height_ = 0;
    GLenum format_ = 0;
};

// Bytes per texel of a colour format these targets take (0 for any other).
std::size_t BytesPerTexel(GLenum internalFormat);
// Texture storage of every target alive in the process, in bytes.
std::size_t LiveTargetBytes();

// Fault injection for tests: the nth creation from now (1 = the next one) fails the way
// running out of GPU memory does, after its GL names were made; 0 switches it off.
void FailTargetCreationForTesting(int nth);
// Creations attempted so far (sizes that pass the limits), for counting a frame's steps.
long TargetCreationsForTesting();

} // namespace ffglex
