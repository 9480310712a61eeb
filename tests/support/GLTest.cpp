/*
 * Creates one process-wide GL 4.1 context on first use and makes it current on each call. Target
 * owns a texture attached to its own framebuffer, and MakeTexture creates textures that the caller
 * owns. DrawQuad builds and deletes a temporary vertex array and buffer on each call.
 * LiveGLObjectCounts probes GL names by kind, and the GLTest fixture fails a test when no context
 * exists.
 */
#include "tests/support/GLTest.h"

#include "ffgl/ffglex/FFGLShader.h"
#include "host/GLContext.h"

#include <memory>

#include <cstdlib>

namespace fxtest {

// The GLSL 410 core version matches the 4.1 context. The position is fed three components, so w
// defaults to 1.
const char* const kQuadVS = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() { gl_Position = vPosition; uv = vUV; }
)";

// Overwrites any existing value with "1".
void FollowHostTime() {
#ifdef _WIN32
    _putenv_s("FX_DEMO_CLOCK", "1");
#else
    setenv("FX_DEMO_CLOCK", "1", 1);
#endif
}

// The static initialiser runs only once, so a failed creation is not retried and later calls
// report the same failure text.
bool EnsureContext(std::string* error) {
    static std::string failure;
    static std::unique_ptr<host::GLContext> context = [] {
        auto ctx = host::GLContext::Create(4, 1, &failure);
        if (ctx && !fxgl::Load()) {
            failure = "GL entry points failed to load";
            ctx.reset();
        }
        return ctx;
    }();
    if (!context) {
        if (error) *error = failure;
        return false;
    }
    // The context is made current on every call, which restores it after a test switches to
    // another context.
    return context->MakeCurrent();
}

GLuint CompileProgram(const std::string& vs, const std::string& fs, std::string* log) {
    return ffglex::CompileAndLink(vs, fs, log);
}

// Nearest filtering keeps sampling exact per texel.
Target::Target(int w, int h, GLenum internalFormat) : width(w), height(h) {
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Target::~Target() {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

// Leaves read framebuffer 0 bound rather than restoring the previous binding.
std::vector<float> Target::ReadFloats() const {
    std::vector<float> out(size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

// An empty vector allocates uninitialised storage; otherwise `rgba` must hold w*h*4 floats.
GLuint MakeTexture(int w, int h, const std::vector<float>& rgba, GLenum internalFormat,
                   GLenum filter) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, GL_RGBA, GL_FLOAT,
                 rgba.empty() ? nullptr : rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void DrawQuad(const Target& target) {
    // Six interleaved vertices of five floats (20 bytes), forming two triangles. Attribute 1 reads
    // two floats at offset 0 and attribute 0 reads three floats at offset 8.
    static const float kQuad[] = {0, 1, -1, 1,  0, 1, 1, 1, 1, 0, 0, 0, -1, -1, 0,
                                  0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, 0, 1,  -1, 0};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, nullptr);
    // Framebuffer 0 and vertex array 0 are left bound afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

// Tests names 1 to upTo-1, skipping name 0. The counts follow the order given in the header.
std::vector<int> LiveGLObjectCounts(GLuint upTo) {
    std::vector<int> counts(9, 0);
    for (GLuint n = 1; n < upTo; ++n) {
        counts[0] += glIsTexture(n);
        counts[1] += glIsFramebuffer(n);
        counts[2] += glIsProgram(n);
        counts[3] += glIsShader(n);
        counts[4] += glIsBuffer(n);
        counts[5] += glIsVertexArray(n);
        counts[6] += glIsQuery(n);
        counts[7] += glIsRenderbuffer(n);
        counts[8] += glIsSampler(n);
    }
    return counts;
}

// ASSERT_TRUE in SetUp stops the test before its body runs.
void GLTest::SetUp() {
    std::string error;
    ASSERT_TRUE(EnsureContext(&error)) << "no GL context: " << error;
}

} // namespace fxtest
