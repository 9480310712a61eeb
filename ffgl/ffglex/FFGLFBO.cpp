#include "ffgl/ffglex/FFGLFBO.h"

#include "ffgl/ffglex/Scoped.h"

#include <cassert>
#include <utility>

namespace ffglex {

namespace {
int failCountdown = 0;
long creations = 0;

bool injectedFailure() {
    return failCountdown > 0 && --failCountdown == 0;
}
} // namespace

void FailTargetCreationForTesting(int nth) {
    failCountdown = nth > 0 ? nth : 0;
}

long TargetCreationsForTesting() {
    return creations;
}

FFGLFBO::~FFGLFBO() {
    assert(fbo_ == 0 && texture_ == 0 && "FFGLFBO destroyed without Release()");
}

FFGLFBO::FFGLFBO(FFGLFBO&& other) noexcept {
    *this = std::move(other);
}

FFGLFBO& FFGLFBO::operator=(FFGLFBO&& other) noexcept {
    std::swap(fbo_, other.fbo_);
    std::swap(texture_, other.texture_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(format_, other.format_);
    return *this;
}

bool FFGLFBO::Initialise(int width, int height, GLenum internalFormat) {
    Release();
    if (width < 1 || height < 1) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) return false;

    ++creations;
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &texture_);
    {
        ScopedTextureBinding bind(GL_TEXTURE_2D, texture_);
        const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGenFramebuffers(1, &fbo_);
    bool complete = false;
    {
        ScopedFBOBinding bind(fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Out of memory shows up as an error rather than an incomplete framebuffer.
    const bool failed = glGetError() != GL_NO_ERROR || injectedFailure();
    if (!complete || failed) {
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = internalFormat;
    return true;
}

void FFGLFBO::Release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    fbo_ = texture_ = 0;
    width_ = height_ = 0;
    format_ = 0;
}

void FFGLFBO::Clear() {
    if (!fbo_) return;
    ScopedFBOBinding bind(fbo_);
    ScopedViewport keepViewport;
    GLfloat prevClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, prevClear);
    glViewport(0, 0, width_, height_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(prevClear[0], prevClear[1], prevClear[2], prevClear[3]);
}

} // namespace ffglex
