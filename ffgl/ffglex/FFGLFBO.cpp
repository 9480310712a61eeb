/*
 * Creates and frees render targets. Initialise checks the size against the driver's limit and
 * makes one texture per attachment. It attaches them to a new framebuffer and keeps the target
 * only if every texture got storage and the framebuffer is complete. Process-wide atomic counters
 * track attempted creations and the texture bytes of live targets. A target adds its bytes only on
 * success and Abandon subtracts them, so a failed or released target counts zero. Release deletes
 * the GL names unless the context is gone, and always ends in Abandon, which the destructor's
 * assertion expects to have run.
 */
#include "ffgl/ffglex/FFGLFBO.h"

#include "ffgl/ffglex/Scoped.h"

#include <atomic>
#include <cassert>
#include <utility>

namespace ffglex {

namespace {
// Shared by targets of every context and thread.
std::atomic<int> failCountdown{0};
// creations counts attempts that passed the size checks; liveBytes sums GetBytes() of every
// successfully initialised target and falls again in Abandon.
std::atomic<long> creations{0};
std::atomic<std::size_t> liveBytes{0};

bool injectedFailure() {
    // Decrements the countdown only while it is positive, and fires on the call that sees 1. With
    // nth = 2, the first call takes it from 2 to 1 and gives false, the second takes it from 1 to
    // 0 and gives true, and later calls see 0 and give false.
    int left = failCountdown.load();
    while (left > 0 && !failCountdown.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}
} // namespace

void FailTargetCreationForTesting(int nth) {
    // A negative nth is taken as 0, switching injection off.
    failCountdown = nth > 0 ? nth : 0;
}

long TargetCreationsForTesting() {
    return creations;
}

// Example: GL_RG32F is two 32-bit floats, 8 bytes. An unlisted format gives 0, so such a target
// adds nothing to GetBytes() or the live total.
std::size_t BytesPerTexel(GLenum internalFormat) {
    switch (internalFormat) {
    case GL_RGBA8:
        return 4;
    case GL_RG32F:
    case GL_RGBA16F:
        return 8;
    case GL_RGBA32F:
    case GL_RGBA32UI:
        return 16;
    default:
        return 0;
    }
}

std::size_t LiveTargetBytes() {
    return liveBytes;
}

std::size_t FFGLFBO::GetBytes() const {
    // Example: 1920 x 1080, GL_RGBA16F, 2 attachments gives 1920*1080*8*2 = 33,177,600 bytes.
    // width_ and height_ stay 0 until Initialise succeeds, so a failed target reports 0.
    return std::size_t(width_) * std::size_t(height_) * BytesPerTexel(format_) *
           std::size_t(attachments_);
}

FFGLFBO::~FFGLFBO() {
    assert(fbo_ == 0 && textures_[0] == 0 && "FFGLFBO destroyed without Release()");
}

FFGLFBO::FFGLFBO(FFGLFBO&& other) noexcept {
    *this = std::move(other);
}

FFGLFBO& FFGLFBO::operator=(FFGLFBO&& other) noexcept {
    // Assigning into a target that already holds names swaps them into other, which then has to be
    // released with the context current.
    std::swap(fbo_, other.fbo_);
    std::swap(textures_, other.textures_);
    std::swap(attachments_, other.attachments_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(format_, other.format_);
    return *this;
}

namespace {

bool isInteger(GLenum internalFormat) {
    return internalFormat == GL_RGBA32UI;
}

// Makes one texture; false when the driver could not give it storage.
bool makeTexture(GLuint texture, int width, int height, GLenum internalFormat) {
    ScopedTextureBinding bind(GL_TEXTURE_2D, texture);
    const bool integer = isInteger(internalFormat);
    const GLenum format = integer ? GL_RGBA_INTEGER : GL_RGBA;
    // The pixel-transfer format and type follow the internal format: GL_RGBA8 takes unsigned
    // bytes, the float formats take GL_FLOAT, and GL_RGBA32UI takes GL_RGBA_INTEGER with unsigned
    // ints. The null data leaves the storage uninitialised.
    const GLenum type = integer                      ? GL_UNSIGNED_INT
                        : internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE
                                                     : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, nullptr);
    // Integer textures are complete only with nearest filtering.
    const GLint filter = integer ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Storage the driver could not give leaves level 0 without a size; asking the texture
    // rather than glGetError leaves the host's pending errors to the host.
    GLint stored = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &stored);
    return stored == width;
}

} // namespace

bool FFGLFBO::Initialise(int width, int height, GLenum internalFormat, int attachments) {
    // Called first, so re-initialising a live target frees its old names and takes its old bytes
    // off the live total.
    Release();
    if (width < 1 || height < 1 || attachments < 1 || attachments > kMaxAttachments) return false;
    GLint maxSize = 0;
    // Sizes the driver cannot hold fail before any GL name is made and before the creation count
    // rises.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) return false;

    ++creations;
    attachments_ = attachments;
    glGenTextures(attachments, textures_);
    bool stored = true;
    for (int i = 0; i < attachments; ++i)
        stored = makeTexture(textures_[i], width, height, internalFormat) && stored;
    glGenFramebuffers(1, &fbo_);
    bool complete = false;
    if (stored) {
        ScopedFBOBinding bind(fbo_);
        GLenum buffers[kMaxAttachments];
        for (int i = 0; i < attachments; ++i) {
            buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, textures_[i], 0);
        }
        // With a single attachment the framebuffer's default draw buffer, GL_COLOR_ATTACHMENT0,
        // already applies.
        if (attachments > 1) glDrawBuffers(attachments, buffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // The injected failure is tested last, after real names exist, so a test goes through the same
    // cleanup as a real failure.
    if (!stored || !complete || injectedFailure()) {
        // Our own out-of-memory error goes with the failed target.
        if (!stored) glGetError();
        Release();
        return false;
    }
    // Size and format are stored only here, so liveBytes gains this target's bytes exactly once
    // per successful Initialise.
    width_ = width;
    height_ = height;
    format_ = internalFormat;
    liveBytes += GetBytes();
    return true;
}

void FFGLFBO::Release() {
    // With the context gone the names are only forgotten, not deleted, but liveBytes is still
    // reduced through Abandon.
    if (!fxgl::ContextGone()) {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (attachments_ > 0) glDeleteTextures(attachments_, textures_);
    }
    Abandon();
}

void FFGLFBO::Abandon() {
    liveBytes -= GetBytes();
    fbo_ = 0;
    for (GLuint& t : textures_) t = 0;
    attachments_ = 0;
    width_ = height_ = 0;
    format_ = 0;
}

void FFGLFBO::Clear() {
    if (!fbo_) return;
    ScopedFBOBinding bind(fbo_);
    ScopedViewport keepViewport;
    glViewport(0, 0, width_, height_);
    static const GLfloat kZero[4] = {0, 0, 0, 0};
    static const GLuint kZeroBits[4] = {0, 0, 0, 0};
    for (int i = 0; i < attachments_; ++i) {
        // Integer attachments have to be cleared with the unsigned variant. glClearBuffer does not
        // use the clear colour, and the viewport is set to the target's size and restored by
        // ScopedViewport.
        if (isInteger(format_))
            glClearBufferuiv(GL_COLOR, i, kZeroBits);
        else
            glClearBufferfv(GL_COLOR, i, kZero);
    }
}

} // namespace ffglex
