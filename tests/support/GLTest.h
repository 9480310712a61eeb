// Small GL helpers for tests: one offscreen core context per process, programs, float
// targets with readback, and a full-screen quad with the plugin's vertex layout
// (attribute 0 position xyz, attribute 1 uv).
#pragma once

#include "ffgl/gl/GL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fxtest {

// Makes the process's test context current (created on first use). False when none.
bool EnsureContext(std::string* error = nullptr);

// From now on effect clocks follow the host time, so runs repeat exactly. Plugins read this
// once per process: call it before the first instance.
void FollowHostTime();

// The vertex shader used for evaluation programs: passes `uv` 0..1 over the target.
extern const char* const kQuadVS;

// Compiles and links as the plugin does (outside its program cache); returns 0 and fills
// *log on failure.
GLuint CompileProgram(const std::string& vs, const std::string& fs, std::string* log);

// A colour texture in its own framebuffer.
struct Target {
    GLuint fbo = 0, tex = 0;
    int width = 0, height = 0;
    Target(int w, int h, GLenum internalFormat = GL_RGBA32F);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    std::vector<float> ReadFloats() const; // RGBA, rows bottom to top
};

// Uploads RGBA float data (rows bottom to top) into a new texture; caller deletes it.
GLuint MakeTexture(int w, int h, const std::vector<float>& rgba, GLenum internalFormat = GL_RGBA32F,
                   GLenum filter = GL_LINEAR);

// Draws the full-screen quad into `target` with `program` bound by the caller.
void DrawQuad(const Target& target);

// Live GL names of each kind among the first `upTo`: textures, framebuffers, programs,
// shaders, buffers, vertex arrays, queries, renderbuffers, samplers.
std::vector<int> LiveGLObjectCounts(GLuint upTo = 20000);

// Fixture for tests that need GL: skips nothing, fails loudly when there is no context.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
};

} // namespace fxtest
