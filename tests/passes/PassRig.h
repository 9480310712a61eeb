// Runs one engine pass on the test context: the engine vertex program with a pass's fragment
// program, textures made from reference images, uniforms set by name, one draw into a float
// target of the requested size, read back as an Image.
//
//   Image out = PassRig(glsl::mask_fs).Texture("inputTexture", input)
//                   .Set("maxUV", {1, 1}).Set("maskMode", 0.0f).Draw(8, 4);
//
// Every uniform must exist in the linked program and accept the value's type; a missing or
// mistyped uniform is a test failure, so the tests also pin the passes' interfaces.
#pragma once

#include "tests/passes/PassReference.h"
#include "tests/support/GLTest.h"

#include <string>
#include <vector>

namespace fxtest {

// The linked program of the engine vertex program and `fragment`; compiled once per process.
GLuint EngineProgram(const char* fragment);

class PassRig {
public:
    explicit PassRig(const char* fragment);
    ~PassRig();
    PassRig(const PassRig&) = delete;
    PassRig& operator=(const PassRig&) = delete;

    // Makes a float texture from `image` for the next unit and points `sampler` at it.
    PassRig& Texture(const char* sampler, const Image& image);
    PassRig& Set(const char* name, float value);
    PassRig& Set(const char* name, Vec2 value);
    Image Draw(int width, int height);
    // One draw into `count` float targets on colour attachments 0.. in order.
    std::vector<Image> DrawTargets(int width, int height, int count);

private:
    GLint Location(const char* name);
    GLuint program_ = 0;
    std::vector<GLuint> textures_;
};

// Fails the current test when any component of `got` differs from `want` by more than `tol`.
void ExpectImageNear(const Image& got, const Image& want, float tol, const std::string& what);

} // namespace fxtest
